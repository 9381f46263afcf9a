import type { AppContext } from '../context.js';
import { nextSeq } from '../db.js';
import { newId, nowIso } from '../util.js';

// Quality-check report of a batch: the checks made (oldest first) and rework lessons.

export interface QcViolation {
  ruleId: string;
  severity: 'high' | 'medium' | 'low';
  blocking: boolean;
  message: string;
  tier: 'L1' | 'L2';
}

export interface QcCheck {
  id: string;
  scope: 'clip' | 'job';
  clipId: string;
  jobId: string;
  passed: boolean;
  violations: QcViolation[];
  metrics: Record<string, number>;
  tiers: ('L1' | 'L2')[];
  checkedAt: string;
}

export interface QcLesson {
  id: string;
  scope: 'clip' | 'job';
  clipId: string;
  jobId: string;
  round: number;
  action: 'accept' | 'regenerate_clip' | 'regenerate_image' | 'escalate';
  metric: string;
  outcome: 'fixed' | 'persisted' | 'pending';
}

type Row = { kind: 'check'; check: QcCheck } | { kind: 'lesson'; lesson: QcLesson };

function insert(ctx: AppContext, batchId: string, id: string, row: Row): void {
  ctx.db.prepare('INSERT INTO qc_checks(id, batch_id, seq, doc) VALUES (?, ?, ?, ?)').run(id, batchId, nextSeq(ctx.db), JSON.stringify(row));
}

export function addCheck(ctx: AppContext, batchId: string, check: Omit<QcCheck, 'id' | 'checkedAt'>): QcCheck {
  const full: QcCheck = { ...check, id: newId('qc'), checkedAt: nowIso() };
  insert(ctx, batchId, full.id, { kind: 'check', check: full });
  return full;
}

export function addLesson(ctx: AppContext, batchId: string, lesson: Omit<QcLesson, 'id'>): QcLesson {
  const full: QcLesson = { ...lesson, id: newId('lesson') };
  insert(ctx, batchId, full.id, { kind: 'lesson', lesson: full });
  return full;
}

export function qcReport(ctx: AppContext, batchId: string): { history: QcCheck[]; lessons: QcLesson[] } {
  const rows = ctx.db.prepare('SELECT doc FROM qc_checks WHERE batch_id = ? ORDER BY seq').all(batchId) as { doc: string }[];
  const history: QcCheck[] = [];
  const lessons: QcLesson[] = [];
  for (const r of rows) {
    const row = JSON.parse(r.doc) as Row;
    if (row.kind === 'check') history.push(row.check);
    else lessons.push(row.lesson);
  }
  return { history, lessons };
}

/** Measured values of a rendered clip; the picture metrics are fixed low scores of the stand-in. */
export function clipMetrics(input: { durationMs: number; width: number; height: number; hasAudio: boolean; faceCollapse?: number }): Record<string, number> {
  return {
    durationMs: input.durationMs,
    width: input.width,
    height: input.height,
    fps: 12,
    blackRatio: 0,
    freezeRatio: 0.05,
    sceneCutRate: 0,
    silenceRatio: input.hasAudio ? 0 : 1,
    meanVolumeDb: input.hasAudio ? -20 : -91,
    hasAudio: input.hasAudio ? 1 : 0,
    junctionDiff: 0,
    faceCollapse: input.faceCollapse ?? 0.02,
    handDeformity: 0.03,
    limbDeformity: 0.02,
    watermark: 0,
    otherIssue: 0.01,
  };
}
