import fs from 'node:fs';
import type { AppContext } from '../context.js';
import { estimateCost } from '../cost.js';
import { badRequest, ApiError, notFound } from '../http/envelope.js';
import { workspaceAbs } from '../paths.js';
import { killSwitchMessage } from '../policy.js';
import { deleteGenerationJobsOf } from '../generation/service.js';
import {
  LIBRARY_ASSET_TYPES,
  type AssetPlan,
  type Batch,
  type BatchDefaults,
  type Clip,
  type Job,
  type VisualMode,
} from '../types.js';
import { clampText, isRecord, newId, nowIso } from '../util.js';
import { batchScope, cancelScope, cancelWork, isWorking, runWork } from '../work.js';
import { DISK_FULL_STOPPED_TEXT, isDiskFull } from '../diskspace.js';
import { forgetStopped, INTERRUPTED_TEXT, stopBatch, withStopped, withStoppedJson, writePendingStop } from './stopped.js';
import { getRecipe } from '../settings/recipes.js';
import { runPlanning, runProduction } from './pipeline.js';
import {
  computeStats,
  insertBatchDoc,
  loadBatchDoc,
  loadClip,
  loadJobs,
  saveBatchDoc,
  saveClip,
  saveJob,
} from './store.js';

export const VISUAL_MODES: readonly VisualMode[] = ['image_motion', 'i2v', 't2v'];
const ASPECT_SIZES: Record<string, { width: number; height: number }> = {
  '9:16': { width: 720, height: 1280 },
  '16:9': { width: 1280, height: 720 },
  '1:1': { width: 1024, height: 1024 },
  '4:3': { width: 1024, height: 768 },
};

export function defaultBatchDefaults(): BatchDefaults {
  return {
    mode: 'short_drama',
    style: '',
    visualMode: 'image_motion',
    resolution: { ...ASPECT_SIZES['9:16']! },
    aspectRatio: '9:16',
    enableTts: true,
    lipSyncAudio: null,
    castRefs: [],
  };
}

export function emptyAssetPlan(): AssetPlan {
  return {
    needs: { character: [], outfit: [], scene: [], prop: [], style: [] },
    cast: {},
    bound: {},
    skipped: false,
  };
}

/** Merges a partial `defaults` into the current one, checking each key it carries. */
export function mergeDefaults(base: BatchDefaults, patch: unknown): BatchDefaults {
  if (patch === undefined) return base;
  if (!isRecord(patch)) throw badRequest('defaults 必须是对象');
  const out: BatchDefaults = { ...base };
  if (patch.mode !== undefined) out.mode = String(patch.mode);
  if (patch.recipeId !== undefined) {
    if (patch.recipeId === null || patch.recipeId === '') delete out.recipeId;
    else out.recipeId = String(patch.recipeId);
  }
  if (patch.style !== undefined) out.style = clampText(String(patch.style ?? ''), 500);
  if (patch.visualMode !== undefined) {
    if (!VISUAL_MODES.includes(patch.visualMode as VisualMode)) throw badRequest('画面模式不正确');
    out.visualMode = patch.visualMode as VisualMode;
  }
  if (patch.aspectRatio !== undefined) {
    if (!ASPECT_SIZES[String(patch.aspectRatio)]) throw badRequest('画幅比例只能是 9:16、16:9、1:1 或 4:3');
    out.aspectRatio = String(patch.aspectRatio);
    if (patch.resolution === undefined) out.resolution = { ...ASPECT_SIZES[out.aspectRatio]! };
  }
  if (patch.resolution !== undefined) {
    const r = patch.resolution;
    if (!isRecord(r) || !Number.isFinite(r.width) || !Number.isFinite(r.height) || (r.width as number) <= 0 || (r.height as number) <= 0) {
      throw badRequest('分辨率格式不正确');
    }
    out.resolution = { width: Math.round(r.width as number), height: Math.round(r.height as number) };
  }
  if (patch.enableTts !== undefined) out.enableTts = patch.enableTts === true;
  if (patch.lipSyncAudio !== undefined) {
    const a = patch.lipSyncAudio;
    if (a === null) out.lipSyncAudio = null;
    else if (isRecord(a) && typeof a.path === 'string' && a.path) {
      out.lipSyncAudio = {
        path: a.path,
        name: String(a.name ?? ''),
        sizeBytes: Number(a.sizeBytes) || 0,
        mimeType: String(a.mimeType ?? ''),
      };
    } else throw badRequest('对口型音频格式不正确');
  }
  if (patch.castRefs !== undefined) {
    if (!Array.isArray(patch.castRefs)) throw badRequest('castRefs 必须是列表');
    out.castRefs = patch.castRefs
      .filter((r): r is Record<string, unknown> => isRecord(r) && typeof r.cardId === 'string' && typeof r.path === 'string')
      .map((r) => ({ cardId: r.cardId as string, path: r.path as string }));
  }
  return out;
}

// ---------- reads ----------

export function getBatch(ctx: AppContext, id: string): Batch | null {
  const batch = loadBatchDoc(ctx, id);
  if (!batch) return null;
  return withStopped(ctx, { ...batch, jobs: loadJobs(ctx, id) });
}

export function requireBatch(ctx: AppContext, id: string): Batch {
  const b = getBatch(ctx, id);
  if (!b) throw notFound('任务');
  return b;
}

/** The largest page of the list; a larger one is refused, never cut short. */
export const MAX_BATCH_PAGE = 1000;

/** The forms of a list entry: the whole task (without episodes), or what a list's card reads of it. */
export const LIST_VIEWS = ['card'] as const;
export type ListView = (typeof LIST_VIEWS)[number];

/**
 * What the task lists read of a task (`view=card`): its card (name, status, times, error,
 * counts, size), the search, the count, the status filter, and how many of its asset needs
 * are bound (the needs' names and the bindings; `assetPlan` null when it has no needs). Not
 * the script, the topic nor the other settings: with thousands of tasks the lists would
 * carry every script on every opening. Made by SQLite from the stored document, in the
 * place of the document.
 */
const CARD_SQL = `json_object(
  'id', id,
  'name', doc->'$.name',
  'status', doc->'$.status',
  'createdAt', doc->'$.createdAt',
  'finishedAt', doc->'$.finishedAt',
  'error', doc->'$.error',
  'stats', doc->'$.stats',
  'defaults', json_object('resolution', doc->'$.defaults.resolution', 'aspectRatio', doc->'$.defaults.aspectRatio'),
  'assetPlan', CASE WHEN EXISTS (SELECT 1 FROM json_each(doc, '$.assetPlan.needs') WHERE json_array_length(value) > 0)
    THEN json_object(
      'needs', json((SELECT json_group_object(kind.key, json((SELECT json_group_array(json_object('name', need.value->'$.name')) FROM json_each(kind.value) AS need)))
        FROM json_each(doc, '$.assetPlan.needs') AS kind WHERE json_array_length(kind.value) > 0)),
      'cast', doc->'$.assetPlan.cast',
      'bound', doc->'$.assetPlan.bound')
  END)`;

/**
 * Stored rows of the list, newest first: `page` (from 1) of `pageSize`, or every row without a
 * size; `from` (an entry's offset) in place of the page when given; each the whole document or,
 * with `view`, its card. Takes whole numbers, the page and offset safe integers and the size at
 * most `MAX_BATCH_PAGE`, so the offset stays within SQLite's integers. Each entry comes as
 * UTF-8 bytes: the list passes them on as they are, and text of that size costs more to turn
 * into a string and back than to read.
 */
function listRows(ctx: AppContext, pageSize: number | undefined, page: number, from?: number, view?: ListView): { id: string; doc: Buffer }[] {
  const limit = pageSize ?? -1;
  if (from === undefined && limit < 0 && page > 1) return [];
  const offset = from ?? (limit < 0 ? 0 : (page - 1) * limit);
  const entry = view === 'card' ? CARD_SQL : 'doc';
  return ctx.db.prepare(`SELECT id, CAST(${entry} AS BLOB) AS doc FROM batches ORDER BY seq DESC LIMIT ? OFFSET ?`).all(limit, offset) as {
    id: string;
    doc: Buffer;
  }[];
}

/**
 * Newest first; list entries carry no jobs. `page` (from 1) of `pageSize` entries when a
 * size is given, else every batch (and nothing on a later page).
 */
export function listBatches(ctx: AppContext, pageSize?: number, page = 1): Batch[] {
  return listRows(ctx, pageSize, page).map((r) => withStopped(ctx, JSON.parse(r.doc.toString('utf8')) as Batch));
}

const COMMA = Buffer.from(',');

/**
 * The same list as a JSON array, in UTF-8 bytes: whole entries, or with `view` the card of
 * each. The entries are JSON already and pass as they are; only one whose end is kept in
 * memory is read and written again. The lists are read in full on every opening, so a page
 * of five hundred is not parsed and serialized again.
 */
export function listBatchesJson(ctx: AppContext, pageSize?: number, page = 1, from?: number, view?: ListView): Buffer[] {
  const parts: Buffer[] = [];
  for (const r of listRows(ctx, pageSize, page, from, view)) {
    if (parts.length > 0) parts.push(COMMA);
    parts.push(withStoppedJson(ctx, r.id, r.doc));
  }
  return parts;
}

// ---------- writes ----------

/** Recomputes the stored counts and tells listeners the batch changed. */
export function touchBatch(ctx: AppContext, batch: Batch): Batch {
  batch.stats = computeStats(ctx, batch);
  saveBatchDoc(ctx, batch);
  ctx.emit('batch:updated', { batchId: batch.id, status: batch.status });
  return batch;
}

export function createBatch(
  ctx: AppContext,
  input: { name: string; topic?: string; scriptText?: string; defaults?: Partial<BatchDefaults> },
): Batch {
  let defaults = mergeDefaults(defaultBatchDefaults(), input.defaults ?? {});
  // A recipe brings its own way of making shots unless the caller chose one.
  const recipeMode = defaults.recipeId ? getRecipe(ctx, defaults.recipeId)?.defaultVisualMode : undefined;
  if (recipeMode && input.defaults?.visualMode === undefined) defaults = { ...defaults, visualMode: recipeMode };
  const batch: Batch = {
    id: newId('batch'),
    name: clampText((input.name ?? '').trim(), 100),
    status: 'draft',
    createdAt: nowIso(),
    finishedAt: null,
    error: null,
    defaults,
    stats: { totalClips: 0, succeededClips: 0, actualDurationMs: 0, estimatedCost: 0, totalJobs: 0 },
    assetPlan: emptyAssetPlan(),
    topic: clampText((input.topic ?? '').trim(), 200),
    scriptText: clampText(input.scriptText ?? '', 100_000),
  };
  ctx.db.transaction(() => insertBatchDoc(ctx, batch))();
  ctx.log(`[batches] created ${batch.id}`);
  ctx.emit('batch:updated', { batchId: batch.id, status: batch.status });
  return { ...batch, jobs: [] };
}

/** Task update: name, script and a partial `defaults` that merges into the current one. */
export function updateBatch(ctx: AppContext, id: string, patch: Record<string, unknown>): Batch {
  const batch = requireBatch(ctx, id);
  if (patch.name !== undefined) {
    if (typeof patch.name !== 'string') throw badRequest('任务名称必须是文字');
    batch.name = clampText(patch.name.trim(), 100);
  }
  if (patch.topic !== undefined) batch.topic = clampText(String(patch.topic ?? ''), 200);
  if (patch.scriptText !== undefined) batch.scriptText = clampText(String(patch.scriptText ?? ''), 100_000);
  batch.defaults = mergeDefaults(batch.defaults, patch.defaults);
  touchBatch(ctx, batch);
  return requireBatch(ctx, id);
}

const workOwner = (id: string) => `batch:${id}`;

/** Starts storyboarding; the reply shows "planning" and the result arrives through events. */
export function planBatch(ctx: AppContext, id: string, opts: { force?: boolean; jobIds?: string[] } = {}): Batch {
  writePendingStop(ctx, id);
  const batch = requireBatch(ctx, id);
  const ai = killSwitchMessage(ctx, 'ai');
  if (ai) throw new ApiError(ai, 403);
  if (batch.status === 'running') throw new ApiError('任务正在生产中，请先暂停再重新规划', 409);
  if (batch.status === 'planning' && !opts.force && !opts.jobIds) return batch;
  const jobs = batch.jobs ?? [];
  let jobIds = opts.jobIds;
  if (jobIds) {
    const unknown = jobIds.filter((j) => !jobs.some((x) => x.id === j));
    if (unknown.length) throw notFound('分集');
    if (jobIds.length === 0) jobIds = undefined;
  }
  const replan = opts.force || jobs.length === 0 ? 'all' : jobIds ? 'some' : 'missing';
  const targetJobs = replan === 'some' ? jobIds! : replan === 'missing' ? jobs.filter((j) => j.clips.length === 0).map((j) => j.id) : undefined;

  batch.status = 'planning';
  batch.error = null;
  batch.finishedAt = null;
  ctx.db.transaction(() => {
    for (const j of jobs) {
      if (targetJobs === undefined || targetJobs.includes(j.id)) {
        j.status = 'planning';
        saveJob(ctx, batch.id, j, jobs.indexOf(j));
      }
    }
    touchBatch(ctx, batch);
  })();
  ctx.log(`[batches] planning ${batch.id}`);
  runWork(
    ctx,
    workOwner(batch.id),
    (token) => runPlanning(ctx, token, batch.id, targetJobs),
    (e) => failBatch(ctx, batch.id, e),
    [batchScope(batch.id)],
  );
  return requireBatch(ctx, id);
}

/** Starts production of every episode, or of the given ones. */
export function startBatch(ctx: AppContext, id: string, opts: { jobIds?: string[] } = {}): Batch {
  writePendingStop(ctx, id);
  const batch = requireBatch(ctx, id);
  const render = killSwitchMessage(ctx, 'render');
  if (render) throw new ApiError(render, 403);
  if (batch.status === 'planning') throw new ApiError('分镜还在生成中，请稍候再开跑', 409);
  const jobs = batch.jobs ?? [];
  if (jobs.length === 0 || jobs.every((j) => j.clips.length === 0)) throw new ApiError('任务还没有分镜，请先生成分镜', 409);
  let jobIds = opts.jobIds;
  if (jobIds !== undefined) {
    if (jobIds.some((j) => !jobs.some((x) => x.id === j))) throw notFound('分集');
    if (jobIds.length === 0) jobIds = undefined;
  }
  const targets = jobs.filter((j) => (jobIds ? jobIds.includes(j.id) : true) && j.clips.length > 0);
  if (targets.length === 0) throw new ApiError('所选分集还没有分镜，请先生成本集分镜', 409);
  if (batch.status === 'running' && isWorking(workOwner(id))) return batch;

  batch.status = 'running';
  batch.error = null;
  batch.finishedAt = null;
  const estimate = estimateCost({
    clips: jobs.reduce((n, j) => n + j.clips.length, 0),
    visualMode: batch.defaults.visualMode,
    secondsPerTopic: jobs.reduce((n, j) => n + j.clips.reduce((m, c) => m + c.durationMs, 0), 0) / 1000 || 10,
    enableTts: batch.defaults.enableTts,
  });
  batch.stats = { ...(batch.stats ?? computeStats(ctx, batch)), estimatedCost: estimate.peakTotalCNY };
  ctx.db.transaction(() => {
    for (const j of targets) {
      j.status = 'running';
      j.error = null;
      saveJob(ctx, batch.id, j, jobs.indexOf(j));
    }
    touchBatch(ctx, batch);
  })();
  for (const j of targets) ctx.emit('job:updated', { batchId: batch.id, jobId: j.id, status: j.status });
  ctx.log(`[batches] production started ${batch.id} (${targets.length} episode(s))`);
  runWork(
    ctx,
    workOwner(batch.id),
    (token) => runProduction(ctx, token, batch.id, targets.map((j) => j.id)),
    (e) => failBatch(ctx, batch.id, e),
    [batchScope(batch.id)],
  );
  return requireBatch(ctx, id);
}

/** Pauses planning or production; work in progress is dropped and can be started again. */
export function cancelBatch(ctx: AppContext, id: string): Batch {
  const batch = requireBatch(ctx, id);
  if (batch.status !== 'planning' && batch.status !== 'running') return batch;
  cancelWork(workOwner(id));
  stopBatch(ctx, id, { status: 'paused', message: null });
  ctx.log(`[batches] paused ${id}`);
  return requireBatch(ctx, id);
}

/** At start-up: work that was running when the server stopped is gone; pause its batches. */
export function recoverInterruptedBatches(ctx: AppContext): number {
  const stuck = listBatches(ctx).filter((b) => b.status === 'planning' || b.status === 'running');
  for (const b of stuck) stopBatch(ctx, b.id, { status: 'paused', message: INTERRUPTED_TEXT });
  return stuck.length;
}

/** Ends a batch whose work failed; a full disk is told in its own words. */
export function failBatch(ctx: AppContext, id: string, failure: Error): void {
  if (!loadBatchDoc(ctx, id)) return;
  const diskFull = isDiskFull(failure);
  ctx.log(`[batches] ${id} failed${diskFull ? ': disk full' : ''}`);
  stopBatch(ctx, id, {
    status: 'failed',
    message: diskFull ? DISK_FULL_STOPPED_TEXT : failure.message,
    code: diskFull ? 'DISK_FULL' : 'INTERNAL',
  });
}

/**
 * Deletes a batch with everything generated for it. Its work is cancelled first; a render
 * that was already running may still write into the batch's folder, so the folder is
 * removed once more when that work has unwound.
 */
export function deleteBatch(ctx: AppContext, id: string): void {
  if (!loadBatchDoc(ctx, id)) throw notFound('任务');
  const unwound = cancelScope(batchScope(id));
  ctx.db.transaction(() => {
    ctx.db.prepare('DELETE FROM clips WHERE batch_id = ?').run(id);
    ctx.db.prepare('DELETE FROM jobs WHERE batch_id = ?').run(id);
    ctx.db.prepare('DELETE FROM qc_checks WHERE batch_id = ?').run(id);
    ctx.db.prepare('DELETE FROM batches WHERE id = ?').run(id);
    deleteGenerationJobsOf(ctx, id);
  })();
  forgetStopped(ctx, id);
  // Generated media of the task go with it; the user's library stays.
  const folder = workspaceAbs(ctx.config, `batches/${id}`);
  fs.rmSync(folder, { recursive: true, force: true });
  void unwound.then(() => fs.rmSync(folder, { recursive: true, force: true }));
  ctx.log(`[batches] deleted ${id}`);
  ctx.emit('batch:deleted', { batchId: id });
}

/**
 * Deletes the tasks of `only` that still exist, or every task without it. `kept` counts the
 * tasks left: those made after the caller read the list it names.
 */
export function deleteAllBatches(ctx: AppContext, only?: readonly string[]): { deleted: number; kept: number } {
  const stored = (ctx.db.prepare('SELECT id FROM batches').all() as { id: string }[]).map((r) => r.id);
  const named = only && new Set(only);
  const ids = named ? stored.filter((id) => named.has(id)) : stored;
  for (const id of ids) deleteBatch(ctx, id);
  return { deleted: ids.length, kept: stored.length - ids.length };
}

/** Replaces the keys the patch carries: `needs`, `cast`, `bound` (whole maps) and `skipped`. */
export interface AssetPlanPatch {
  cast?: Record<string, string>;
  bound?: Record<string, string[]>;
  needs?: Record<string, unknown>;
  skipped?: unknown;
}

export function updateAssetPlan(ctx: AppContext, id: string, patch: AssetPlanPatch): Batch {
  const batch = requireBatch(ctx, id);
  const plan: AssetPlan = { ...emptyAssetPlan(), ...(batch.assetPlan ?? {}) };
  if (patch.cast !== undefined) plan.cast = { ...patch.cast };
  if (patch.bound !== undefined) plan.bound = { ...patch.bound };
  if (patch.skipped !== undefined) plan.skipped = patch.skipped === true;
  if (patch.needs !== undefined) {
    for (const k of LIBRARY_ASSET_TYPES) {
      const list = patch.needs[k];
      if (list !== undefined && !Array.isArray(list)) throw badRequest('needs 格式不正确');
      if (Array.isArray(list)) {
        plan.needs[k] = list.filter(isRecord).map((n) => ({
          name: String(n.name ?? ''),
          desc: String(n.desc ?? ''),
          shots: Array.isArray(n.shots) ? n.shots.filter((s): s is number => Number.isInteger(s)) : [],
        }));
      }
    }
  }
  batch.assetPlan = plan;
  touchBatch(ctx, batch);
  return requireBatch(ctx, id);
}

// ---------- clips ----------

export function requireClip(ctx: AppContext, clipId: string): { clip: Clip; batchId: string } {
  const found = loadClip(ctx, clipId);
  if (!found) throw notFound('镜头');
  return found;
}

/** The code and text of an edit refused because its base changed elsewhere. */
const EDIT_CONFLICT_CODE = 409;
const EDIT_CONFLICT_TEXT = '此内容已在别处修改';

/**
 * A text as the page shows it: without surrounding white space, anything but text as empty.
 * Bases are compared in this form, so a value the page cannot tell from its base is no change.
 */
const shownText = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The values an edit began from: the clip's text and texts of its `data`. */
export interface ClipEditBase {
  text?: string;
  data?: Record<string, string>;
}

/** Whether any value named in the base is no longer the stored one. */
function changedSince(clip: Clip, base: ClipEditBase): boolean {
  if (base.text !== undefined && shownText(base.text) !== shownText(clip.text)) return true;
  return Object.entries(base.data ?? {}).some(([k, v]) => shownText(v) !== shownText(clip.data?.[k]));
}

export interface ClipPatch {
  text?: string;
  motion?: Clip['motion'];
  /** 0.5 to 60 s. */
  durationMs?: number;
  visualMode?: VisualMode;
  imagePrompt?: unknown;
  data?: Record<string, unknown>;
  base?: ClipEditBase;
}

/**
 * A clip edit: plain fields replace, `data` merges key by key. With a `base`, an edit over a
 * value changed elsewhere since the edit began saves nothing and answers with the stored clip.
 */
export function updateClip(ctx: AppContext, clipId: string, patch: ClipPatch): Clip {
  const { clip, batchId } = requireClip(ctx, clipId);
  if (patch.base !== undefined && changedSince(clip, patch.base)) {
    throw new ApiError(EDIT_CONFLICT_TEXT, 409, EDIT_CONFLICT_CODE, clip);
  }
  if (patch.text !== undefined) clip.text = clampText(patch.text, 2000);
  if (patch.motion !== undefined) clip.motion = patch.motion;
  if (patch.durationMs !== undefined) clip.durationMs = Math.round(patch.durationMs);
  if (patch.visualMode !== undefined) clip.visualMode = patch.visualMode;
  if (patch.imagePrompt !== undefined) clip.imagePrompt = clampText(String(patch.imagePrompt ?? ''), 2000);
  if (patch.data !== undefined) clip.data = { ...clip.data, ...patch.data };
  saveClip(ctx, batchId, clip);
  ctx.emit('clip:updated', { batchId, jobId: clip.jobId, clipId: clip.id, status: clip.status });
  return clip;
}

