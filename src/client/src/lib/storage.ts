// Browser storage that never throws: reads fall back to a default on a
// missing key, malformed JSON, the wrong shape or storage that cannot be
// read; writes ignore errors.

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

export function writeString(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // full or blocked storage: the value lives until the page reloads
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

export function writeJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeString(key, text);
}
