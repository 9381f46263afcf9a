import fs from 'node:fs';

// A full disk is not a fault of the server: it is told to the user in plain words, every
// write that meets it is answered with them, and work that meets it stops without losing
// what was made before.

/** The answer to a write refused for want of space (HTTP 507). */
export const DISK_FULL_TEXT = '磁盘空间不足，无法保存：请清理数据所在磁盘的空间后重试';

/** Why a batch stopped when the disk filled up while it ran. */
export const DISK_FULL_STOPPED_TEXT = '磁盘空间不足，生成已停止：请清理数据所在磁盘的空间后点「开跑」继续';

/** System error codes of a full disk or an exhausted quota. */
const FS_CODES = new Set(['ENOSPC', 'EDQUOT']);
/** SQLite's code for a database whose file or journal cannot grow. */
const SQLITE_CODES = new Set(['SQLITE_FULL']);

/** True when `e` (a file system, SQLite or render failure) says the disk is full. */
export function isDiskFull(e: unknown): boolean {
  if (!e || typeof e !== 'object') return false;
  const code = (e as { code?: unknown }).code;
  return typeof code === 'string' && (FS_CODES.has(code) || SQLITE_CODES.has(code));
}

/** An error that reads `text` and carries ENOSPC, for failures reported only in words (a child's output). */
export function diskFullError(text: string): Error {
  return Object.assign(new Error(text), { code: 'ENOSPC' });
}

/** Below this much free space a failed write is taken for a full disk. */
const NEARLY_FULL_BYTES = 1024 * 1024;

/**
 * True when the file system holding `dir` has (almost) no room left: a tool that failed
 * without saying why (ffmpeg writing a picture says nothing) most likely ran out of it.
 */
export function hasNoRoom(dir: string): boolean {
  try {
    const s = fs.statfsSync(dir);
    return s.bavail * s.bsize < NEARLY_FULL_BYTES;
  } catch {
    return false;
  }
}

/**
 * True when `e` says the disk is full, or is an I/O error of SQLite while the disk holding
 * `dir` has no room: SQLite opening a database that has data may name a full disk only so.
 */
export function isDiskFullAt(e: unknown, dir: string): boolean {
  if (isDiskFull(e)) return true;
  const code = e && typeof e === 'object' ? (e as { code?: unknown }).code : undefined;
  return typeof code === 'string' && code.startsWith('SQLITE_IOERR') && hasNoRoom(dir);
}

/** The words a tool prints when a write fails for want of space. */
export function saysDiskFull(output: string): boolean {
  return /No space left on device|Disk quota exceeded/i.test(output);
}
