import type { AppContext } from '../context.js';
import { nextSeq } from '../db.js';
import { dropDeferred, writeOrDefer } from '../deferred.js';
import { DISK_FULL_TEXT, isDiskFull } from '../diskspace.js';
import type { GenerationJob, GenerationJobScope } from '../types.js';

// Background image jobs (asset-plan images, per-task cast references, card photos).
// One row per scope + batch + target; a newer run replaces the older row.

const failureKey = (job: Pick<GenerationJob, 'scope' | 'batchId' | 'refKey'>) => `${job.scope} job ${job.batchId}/${job.refKey} failure`;

export function putGenerationJob(ctx: AppContext, job: GenerationJob): void {
  ctx.db
    .prepare(
      `INSERT INTO generation_jobs(scope, batch_id, ref_key, seq, doc) VALUES (?, ?, ?, ?, ?)
       ON CONFLICT(scope, batch_id, ref_key) DO UPDATE SET doc = excluded.doc, seq = excluded.seq`,
    )
    .run(job.scope, job.batchId, job.refKey, nextSeq(ctx.db), JSON.stringify(job));
  // Written: an older failure that waited for disk space is out of date now.
  dropDeferred(ctx, failureKey(job));
}

/** Marks a job failed; with the disk full the mark waits in memory until it can be written. */
export function recordGenerationFailure(ctx: AppContext, job: Omit<GenerationJob, 'status' | 'error'>, failure: Error): void {
  const error = isDiskFull(failure) ? DISK_FULL_TEXT : failure.message;
  writeOrDefer(ctx, failureKey(job), () =>
    putGenerationJob(ctx, { ...job, status: 'failed', error }),
  );
}

export function getGenerationJob(ctx: AppContext, scope: GenerationJobScope, batchId: string, refKey: string): GenerationJob | null {
  const row = ctx.db
    .prepare('SELECT doc FROM generation_jobs WHERE scope = ? AND batch_id = ? AND ref_key = ?')
    .get(scope, batchId, refKey) as { doc: string } | undefined;
  return row ? (JSON.parse(row.doc) as GenerationJob) : null;
}

export function listGenerationJobs(ctx: AppContext, batchId?: string): GenerationJob[] {
  const rows = (
    batchId !== undefined
      ? ctx.db.prepare('SELECT doc FROM generation_jobs WHERE batch_id = ? ORDER BY seq DESC').all(batchId)
      : ctx.db.prepare('SELECT doc FROM generation_jobs ORDER BY seq DESC').all()
  ) as { doc: string }[];
  return rows.map((r) => JSON.parse(r.doc) as GenerationJob);
}

export function deleteGenerationJobsOf(ctx: AppContext, batchId: string): void {
  ctx.db.prepare('DELETE FROM generation_jobs WHERE batch_id = ?').run(batchId);
}

/** The jobs made for a character card: its photos and its references in every batch. */
export function deleteGenerationJobsFor(ctx: AppContext, cardId: string): void {
  ctx.db.prepare("DELETE FROM generation_jobs WHERE scope IN ('card_photo', 'cast_ref') AND ref_key = ?").run(cardId);
}

/** Jobs that were running when the server stopped can never finish: mark them failed. */
export function failInterruptedGenerationJobs(ctx: AppContext): number {
  const running = listGenerationJobs(ctx).filter((j) => j.status === 'running');
  for (const j of running) {
    writeOrDefer(ctx, failureKey(j), () =>
      putGenerationJob(ctx, { ...j, status: 'failed', error: '服务重启，生成已中断，请重新发起' }),
    );
  }
  return running.length;
}
