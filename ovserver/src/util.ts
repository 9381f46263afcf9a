import crypto from 'node:crypto';

export function newId(prefix: string): string {
  return `${prefix}_${crypto.randomUUID().replace(/-/g, '').slice(0, 16)}`;
}

export function nowIso(): string {
  return new Date().toISOString();
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function str(v: unknown, fallback = ''): string {
  return typeof v === 'string' ? v : fallback;
}

export function round2(n: number): number {
  return Math.round(n * 100) / 100;
}

/**
 * A name as sent by a client without control characters: a NUL cuts a name short for C
 * libraries and the file system, the others garble file names and logs.
 */
export function cleanName(s: string): string {
  return s.replace(/[\u0000-\u001f\u007f-\u009f]/g, '');
}

/** Length in UTF-16 code units, as the page counts it. */
export function clampText(s: string, max: number): string {
  return s.length > max ? s.slice(0, max) : s;
}
