import type { AppContext } from '../context.js';
import { nextSeq } from '../db.js';
import type { Batch, BatchStats, Clip, Job } from '../types.js';

// Storage of batches, their jobs (episodes) and clips. A batch document never holds its
// jobs and a job document never holds its clips; they are joined on read.

export function loadBatchDoc(ctx: AppContext, id: string): Batch | null {
  const row = ctx.db.prepare('SELECT doc FROM batches WHERE id = ?').get(id) as { doc: string } | undefined;
  return row ? (JSON.parse(row.doc) as Batch) : null;
}

export function insertBatchDoc(ctx: AppContext, batch: Batch): void {
  const { jobs: _jobs, ...doc } = batch;
  ctx.db.prepare('INSERT INTO batches(id, seq, doc) VALUES (?, ?, ?)').run(batch.id, nextSeq(ctx.db), JSON.stringify(doc));
}

export function saveBatchDoc(ctx: AppContext, batch: Batch): void {
  const { jobs: _jobs, ...doc } = batch;
  ctx.db.prepare('UPDATE batches SET doc = ? WHERE id = ?').run(JSON.stringify(doc), batch.id);
}

export function loadJobsOnly(ctx: AppContext, batchId: string): Job[] {
  return (ctx.db.prepare('SELECT doc FROM jobs WHERE batch_id = ? ORDER BY idx').all(batchId) as { doc: string }[]).map(
    (r) => ({ ...(JSON.parse(r.doc) as Job), clips: [] }),
  );
}

export function loadClipsOfJob(ctx: AppContext, jobId: string): Clip[] {
  return (ctx.db.prepare('SELECT doc FROM clips WHERE job_id = ? ORDER BY idx').all(jobId) as { doc: string }[]).map(
    (r) => JSON.parse(r.doc) as Clip,
  );
}

export function loadJobs(ctx: AppContext, batchId: string): Job[] {
  const jobs = loadJobsOnly(ctx, batchId);
  const clips = ctx.db.prepare('SELECT job_id, doc FROM clips WHERE batch_id = ? ORDER BY idx').all(batchId) as {
    job_id: string;
    doc: string;
  }[];
  const byJob = new Map(jobs.map((j) => [j.id, j]));
  for (const c of clips) byJob.get(c.job_id)?.clips.push(JSON.parse(c.doc) as Clip);
  return jobs;
}

export function loadJob(ctx: AppContext, jobId: string): { job: Job; batchId: string } | null {
  const row = ctx.db.prepare('SELECT batch_id, doc FROM jobs WHERE id = ?').get(jobId) as { batch_id: string; doc: string } | undefined;
  if (!row) return null;
  return { job: { ...(JSON.parse(row.doc) as Job), clips: loadClipsOfJob(ctx, jobId) }, batchId: row.batch_id };
}

export function saveJob(ctx: AppContext, batchId: string, job: Job, idx: number): void {
  const { clips: _clips, ...doc } = job;
  ctx.db
    .prepare('INSERT INTO jobs(id, batch_id, idx, doc) VALUES (?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET doc = excluded.doc, idx = excluded.idx')
    .run(job.id, batchId, idx, JSON.stringify(doc));
}

export function updateJobDoc(ctx: AppContext, job: Job): void {
  const { clips: _clips, ...doc } = job;
  ctx.db.prepare('UPDATE jobs SET doc = ? WHERE id = ?').run(JSON.stringify(doc), job.id);
}

export function loadClip(ctx: AppContext, clipId: string): { clip: Clip; batchId: string } | null {
  const row = ctx.db.prepare('SELECT batch_id, doc FROM clips WHERE id = ?').get(clipId) as { batch_id: string; doc: string } | undefined;
  return row ? { clip: JSON.parse(row.doc) as Clip, batchId: row.batch_id } : null;
}

export function saveClip(ctx: AppContext, batchId: string, clip: Clip): void {
  ctx.db
    .prepare(
      'INSERT INTO clips(id, job_id, batch_id, idx, doc) VALUES (?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET doc = excluded.doc, idx = excluded.idx',
    )
    .run(clip.id, clip.jobId, batchId, clip.index, JSON.stringify(clip));
}

/** Fields that generation owns; everything else of a clip belongs to the user's edits. */
export const PRODUCED_FIELDS = ['status', 'image', 'video', 'lastFrame', 'audio', 'imagePrompt', 'costCNY', 'error', 'qcState', 'reworkRound'] as const;

/**
 * Stores the produced fields of a clip on top of its latest stored version, so an edit
 * made while the clip was rendering is kept. Returns false when the clip no longer exists
 * (re-planned or deleted); it is then not written back.
 */
export function saveClipProgress(ctx: AppContext, batchId: string, clip: Clip): boolean {
  const current = loadClip(ctx, clip.id);
  if (!current || current.batchId !== batchId) return false;
  const merged = { ...current.clip } as Record<string, unknown>;
  for (const k of PRODUCED_FIELDS) merged[k] = clip[k];
  saveClip(ctx, batchId, merged as unknown as Clip);
  // The caller keeps working with the merged view.
  Object.assign(clip, merged);
  return true;
}

export function deleteJobsOf(ctx: AppContext, batchId: string, jobIds?: string[]): void {
  if (!jobIds) {
    ctx.db.prepare('DELETE FROM clips WHERE batch_id = ?').run(batchId);
    ctx.db.prepare('DELETE FROM jobs WHERE batch_id = ?').run(batchId);
    return;
  }
  for (const id of jobIds) ctx.db.prepare('DELETE FROM clips WHERE job_id = ?').run(id);
}

/** Counts derived from the stored clips and jobs; kept in the batch document for cheap lists. */
export function computeStats(ctx: AppContext, batch: Batch): BatchStats {
  const jobs = loadJobs(ctx, batch.id);
  let totalClips = 0;
  let succeededClips = 0;
  let actualDurationMs = 0;
  for (const j of jobs) {
    totalClips += j.clips.length;
    succeededClips += j.clips.filter((c) => c.status === 'ready').length;
    actualDurationMs += j.actualDurationMs ?? 0;
  }
  return {
    totalClips,
    succeededClips,
    actualDurationMs,
    estimatedCost: batch.stats?.estimatedCost ?? 0,
    totalJobs: jobs.length,
  };
}
