// Browser storage that never throws: reads fall back to a default on a
// missing key, malformed JSON, the wrong shape or storage that cannot be
// read; writes report whether the value was stored (full or blocked storage
// refuses), so a caller can keep the old copy of what it meant to replace.

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readString(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; false when storage is missing, full or blocked. */
export function writeString(key: string, value: string): boolean {
  const s = storage();
  if (!s) return false;
  try {
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // ignored
  }
}

/**
 * Reads a JSON value. `accept` checks the parsed shape; anything it
 * rejects, like a missing key or bad JSON, gives the fallback.
 */
export function readJson<T>(key: string, fallback: T, accept: (value: unknown) => value is T): T {
  const raw = readString(key);
  if (raw === null) return fallback;
  try {
    const parsed: unknown = JSON.parse(raw);
    return accept(parsed) ? parsed : fallback;
  } catch {
    return fallback;
  }
}

/** Stores the value as JSON; false when it cannot be serialized or stored. */
export function writeJson(key: string, value: unknown): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeString(key, text);
}
