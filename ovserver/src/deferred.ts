import type { AppContext } from './context.js';
import { isDiskFull } from './diskspace.js';

// Writes that must not be lost when the disk is full: the end of a piece of work (a batch
// or a shot that failed) is kept in memory and written again every second until the disk
// has room, so nothing stays "running" for good and no restart is needed once space is
// freed. A newer write for the same key replaces the waiting one.

const RETRY_MS = 1000;

interface Waiting {
  writes: Map<string, () => void>;
  timer: NodeJS.Timeout | null;
}

const byContext = new WeakMap<AppContext, Waiting>();

function waitingOf(ctx: AppContext): Waiting {
  let w = byContext.get(ctx);
  if (!w) {
    w = { writes: new Map(), timer: null };
    byContext.set(ctx, w);
  }
  return w;
}

/**
 * Runs `write` now; when the disk is full it is kept under `key` and tried again until it
 * succeeds. Returns true when it was written now. Any other failure is thrown.
 */
export function writeOrDefer(ctx: AppContext, key: string, write: () => void): boolean {
  const w = waitingOf(ctx);
  try {
    write();
    w.writes.delete(key);
    return true;
  } catch (e) {
    if (!isDiskFull(e)) throw e;
    if (!w.writes.has(key)) ctx.log(`disk full: ${key} kept in memory until it can be written`);
    w.writes.set(key, write);
    schedule(ctx, w);
    return false;
  }
}

/** Drops a waiting write that something newer has made pointless. */
export function dropDeferred(ctx: AppContext, key: string): void {
  waitingOf(ctx).writes.delete(key);
}

export function isDeferred(ctx: AppContext, key: string): boolean {
  return waitingOf(ctx).writes.has(key);
}

/** Tries every waiting write once, in order; stops at the first that still finds the disk full. */
export function retryDeferred(ctx: AppContext): void {
  const w = waitingOf(ctx);
  for (const [key, write] of [...w.writes]) {
    if (w.writes.get(key) !== write) continue;
    try {
      write();
      w.writes.delete(key);
      ctx.log(`disk has room again: ${key} written`);
    } catch (e) {
      if (isDiskFull(e)) break;
      // Not a matter of space: retrying cannot help.
      w.writes.delete(key);
      ctx.log(`deferred write ${key} failed: ${(e as Error).message}`);
    }
  }
}

function schedule(ctx: AppContext, w: Waiting): void {
  if (w.timer) return;
  w.timer = setInterval(() => {
    retryDeferred(ctx);
    if (w.writes.size === 0) stopDeferred(ctx);
  }, RETRY_MS);
  w.timer.unref();
}

/** At shutdown: no more retries (the database is about to close). */
export function stopDeferred(ctx: AppContext): void {
  const w = waitingOf(ctx);
  if (w.timer) clearInterval(w.timer);
  w.timer = null;
}
