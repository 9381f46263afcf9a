// Storage access for the chat modules, over the frame's never-throwing helpers.
import { readString, removeKey, writeJson, writeString } from '@/lib/storage';

export { removeKey, writeJson };
export const readRaw = readString;
export const writeRaw = writeString;

/** The parsed JSON under `key`, or undefined when missing, unreadable or malformed; callers check the shape. */
export function readJson(key: string): unknown {
  const raw = readString(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

/** Random version-4 UUID; falls back to getRandomValues where randomUUID is missing. */
export function randomUuid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const bytes = new Uint8Array(16);
  c.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
