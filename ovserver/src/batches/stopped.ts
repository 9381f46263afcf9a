import type { AppContext } from '../context.js';
import { dropDeferred, isDeferred, writeOrDefer } from '../deferred.js';
import type { Batch, Clip, Job } from '../types.js';
import { nowIso } from '../util.js';
import { computeStats, loadBatchDoc, loadJobs, saveBatchDoc, saveClip, saveJob } from './store.js';

// How a batch ends when its work stops before finishing: paused (the user paused it, or the
// server stopped under it) or failed. The end is written at once; when the disk is full it
// is kept in memory, answered to every read as if written, and written once there is room.

export interface StopOutcome {
  status: 'failed' | 'paused';
  /** Why; for a pause without one the batch keeps the message it had. */
  message: string | null;
  /** Code of the episodes that fail with the batch. */
  code?: string;
  /** When it ended (set when the end is recorded). */
  at?: string;
}

/** A pause at start-up of a batch whose work was cut off when the server last stopped. */
export const INTERRUPTED_TEXT = '上次运行被中断（应用已退出），点「开跑」从中断处继续';

const pendingByContext = new WeakMap<AppContext, Map<string, StopOutcome>>();

function pendingOf(ctx: AppContext): Map<string, StopOutcome> {
  let m = pendingByContext.get(ctx);
  if (!m) {
    m = new Map();
    pendingByContext.set(ctx, m);
  }
  return m;
}

const deferKey = (batchId: string) => `batch ${batchId} end`;

/**
 * Settles in `batch` (with its jobs and clips) everything that was under way. A pause
 * leaves episodes and shots where they can be started again; a failure marks them failed
 * with the outcome's message. Returns what changed.
 */
export function settleStopped(batch: Batch, outcome: StopOutcome): { jobs: Job[]; clips: Clip[] } {
  const jobs: Job[] = [];
  const clips: Clip[] = [];
  for (const j of batch.jobs ?? []) {
    if (j.status === 'running' || j.status === 'planning') {
      if (outcome.status === 'paused') {
        j.status = j.clips.length ? 'ready' : 'pending';
      } else {
        j.status = 'failed';
        j.error = { message: outcome.message ?? '生成失败', code: outcome.code ?? 'INTERNAL' };
      }
      jobs.push(j);
    }
    for (const c of j.clips) {
      if (c.status !== 'image_pending' && c.status !== 'motion_pending') continue;
      if (outcome.status === 'paused') {
        c.status = c.image.path ? 'image_ready' : 'pending';
      } else {
        c.status = 'failed';
        c.error = { message: outcome.message ?? '生成失败' };
      }
      clips.push(c);
    }
  }
  batch.status = outcome.status;
  if (outcome.message !== null) batch.error = { message: outcome.message };
  if (outcome.status === 'failed') batch.finishedAt = outcome.at ?? nowIso();
  return { jobs, clips };
}

function writeStopped(ctx: AppContext, batchId: string, outcome: StopOutcome): void {
  const doc = loadBatchDoc(ctx, batchId);
  if (!doc) {
    pendingOf(ctx).delete(batchId);
    return;
  }
  const batch: Batch = { ...doc, jobs: loadJobs(ctx, batchId) };
  let changed: { jobs: Job[]; clips: Clip[] } = { jobs: [], clips: [] };
  ctx.db.transaction(() => {
    changed = settleStopped(batch, outcome);
    for (const j of changed.jobs) saveJob(ctx, batchId, j, (batch.jobs ?? []).indexOf(j));
    for (const c of changed.clips) saveClip(ctx, batchId, c);
    batch.stats = computeStats(ctx, batch);
    saveBatchDoc(ctx, batch);
  })();
  pendingOf(ctx).delete(batchId);
  for (const j of changed.jobs) ctx.emit('job:updated', { batchId, jobId: j.id, status: j.status });
  for (const c of changed.clips) ctx.emit('clip:updated', { batchId, jobId: c.jobId, clipId: c.id, status: c.status });
  ctx.emit('batch:updated', { batchId, status: batch.status });
}

/**
 * Ends a batch whose work has stopped. When the disk is full the end is answered from
 * memory (see `withStopped`) and written as soon as there is room.
 */
export function stopBatch(ctx: AppContext, batchId: string, stop: StopOutcome): void {
  const outcome = { ...stop, at: stop.at ?? nowIso() };
  pendingOf(ctx).set(batchId, outcome);
  let written: boolean;
  try {
    written = writeOrDefer(ctx, deferKey(batchId), () => writeStopped(ctx, batchId, outcome));
  } catch (e) {
    // Not a matter of space: nothing is kept that would never be written.
    pendingOf(ctx).delete(batchId);
    throw e;
  }
  // Not written yet: the page still learns of it and reads the kept end.
  if (!written) ctx.emit('batch:updated', { batchId, status: outcome.status });
}

/**
 * Before new work on a batch: its kept end is written first, so the new state starts from
 * what the page was shown. Throws (disk full) while that still cannot be written.
 */
export function writePendingStop(ctx: AppContext, batchId: string): void {
  const outcome = pendingOf(ctx).get(batchId);
  if (!outcome || !isDeferred(ctx, deferKey(batchId))) return;
  writeStopped(ctx, batchId, outcome);
  dropDeferred(ctx, deferKey(batchId));
}

/** The batch is gone: its kept end is dropped. */
export function forgetStopped(ctx: AppContext, batchId: string): void {
  pendingOf(ctx).delete(batchId);
  dropDeferred(ctx, deferKey(batchId));
}

/** A batch as read from storage, with an end that is kept in memory applied. */
export function withStopped(ctx: AppContext, batch: Batch): Batch {
  const outcome = pendingOf(ctx).get(batch.id);
  if (!outcome) return batch;
  settleStopped(batch, outcome);
  return batch;
}

/** A batch's stored JSON bytes with an end kept in memory applied; the bytes as they are when none is kept. */
export function withStoppedJson(ctx: AppContext, batchId: string, doc: Buffer): Buffer {
  if (!pendingOf(ctx).has(batchId)) return doc;
  return Buffer.from(JSON.stringify(withStopped(ctx, JSON.parse(doc.toString('utf8')) as Batch)));
}
