import type { AppContext } from '../context.js';
import { createAssetFromFile, getAsset } from '../assets/service.js';
import { createCard, getCard, listCards } from '../cards/service.js';
import { getGenerationJob, putGenerationJob, recordGenerationFailure } from '../generation/service.js';
import { DISK_FULL_TEXT, isDiskFull } from '../diskspace.js';
import { writeOrDefer } from '../deferred.js';
import { ApiError, notFound } from '../http/envelope.js';
import { renderKeyframePng } from '../media/render.js';
import { workspaceAbs } from '../paths.js';
import { killSwitchMessage } from '../policy.js';
import { LIBRARY_ASSET_TYPES, type Batch, type Clip, type LibraryAssetType } from '../types.js';
import { newId } from '../util.js';
import fs from 'node:fs';
import { batchScope, cardScope, runWork, type WorkToken } from '../work.js';
import { assembleJob, makeKeyframe, makeVideo, makeVoice, settleBatchStatus, STEP_MS } from './pipeline.js';
import { emptyAssetPlan, requireBatch, requireClip, touchBatch } from './service.js';
import { loadBatchDoc, loadClip, loadJob, loadJobs, saveClip, updateJobDoc } from './store.js';

// Single-shot actions on a batch: redo one clip, reassemble, rewrite, audit and the
// background image jobs of the preparation page.

function refuseWhenRenderOff(ctx: AppContext): void {
  const msg = killSwitchMessage(ctx, 'render');
  if (msg) throw new ApiError(msg, 403);
}

function isBusy(batch: Batch): boolean {
  return batch.status === 'running' || batch.status === 'planning';
}

/** After a redo: rebuild the episode when it had one, then refresh job and batch status. */
async function refreshEpisode(ctx: AppContext, token: WorkToken, batchId: string, jobId: string): Promise<void> {
  const found = loadJob(ctx, jobId);
  if (!found) return;
  const { job } = found;
  if (job.clips.some((c) => c.status === 'ready')) {
    await assembleJob(ctx, token, batchId, job);
  }
  const failed = job.clips.filter((c) => c.status === 'failed').length;
  const allReady = job.clips.length > 0 && job.clips.every((c) => c.status === 'ready');
  if (allReady) {
    job.status = 'succeeded';
    job.error = null;
  } else if (failed) {
    job.status = 'failed';
    job.error = { message: `有 ${failed} 个镜头生成失败，可单独重出后重新合片`, code: 'CLIP_FAILED' };
  }
  updateJobDoc(ctx, job);
  ctx.emit('job:updated', { batchId, jobId, status: job.status });
  const batch = loadBatchDoc(ctx, batchId);
  if (batch && !isBusy(batch) && batch.status !== 'draft' && batch.status !== 'ready' && batch.status !== 'paused') {
    settleBatchStatus(ctx, batchId);
  } else if (batch) {
    touchBatch(ctx, batch);
  }
}

function runClipWork(ctx: AppContext, clipId: string, body: (token: WorkToken, clip: Clip, batch: Batch) => Promise<void>): Clip {
  const { clip, batchId } = requireClip(ctx, clipId);
  const batch = requireBatch(ctx, batchId);
  refuseWhenRenderOff(ctx);
  runWork(
    ctx,
    `clip:${clipId}`,
    (token) => body(token, clip, batch),
    (e) => {
      const message = isDiskFull(e) ? DISK_FULL_TEXT : e.message;
      // With the disk full the clip's failure waits in memory until it can be written.
      writeOrDefer(ctx, `clip ${clipId} failure`, () => {
        const found = loadClip(ctx, clipId);
        if (!found) return;
        const latest = found.clip;
        latest.status = 'failed';
        latest.error = { message };
        saveClip(ctx, batchId, latest);
        ctx.emit('clip:updated', { batchId, jobId: latest.jobId, clipId, status: 'failed' });
      });
    },
    [batchScope(batchId)],
  );
  return clip;
}

export function regenerateClipImage(ctx: AppContext, clipId: string): Clip {
  return runClipWork(ctx, clipId, async (token, clip, batch) => {
    if (clip.visualMode === 't2v') throw new Error('文生视频镜头没有关键帧');
    await makeKeyframe(ctx, token, batch, clip);
    touchBatch(ctx, requireBatch(ctx, batch.id));
  });
}

export function regenerateClipVideo(ctx: AppContext, clipId: string): Clip {
  return runClipWork(ctx, clipId, async (token, clip, batch) => {
    await makeVideo(ctx, token, batch, clip);
    await refreshEpisode(ctx, token, batch.id, clip.jobId);
  });
}

export function regenerateClipVoice(ctx: AppContext, clipId: string): Clip {
  return runClipWork(ctx, clipId, async (token, clip, batch) => {
    await makeVoice(ctx, token, batch, clip);
    if (clip.status === 'ready') await refreshEpisode(ctx, token, batch.id, clip.jobId);
  });
}

/** Rebuilds every episode video from the clips it has now. */
export function assembleBatch(ctx: AppContext, batchId: string): Batch {
  const batch = requireBatch(ctx, batchId);
  refuseWhenRenderOff(ctx);
  if (isBusy(batch)) throw new ApiError('任务正在生成中，请等当前步骤结束再合片', 409);
  const jobs = (batch.jobs ?? []).filter((j) => j.clips.some((c) => c.status === 'ready' && c.video.path));
  if (jobs.length === 0) throw new ApiError('还没有出好的镜头，无法合片', 409);
  runWork(
    ctx,
    `assemble:${batchId}`,
    async (token) => {
      for (const j of jobs) await refreshEpisode(ctx, token, batchId, j.id);
    },
    (e) => ctx.log(`[batches] assemble ${batchId} failed: ${e.message}`),
    [batchScope(batchId)],
  );
  return batch;
}

/** "AI 重写": a tighter, punchier line for each chosen shot. */
export function rewriteLine(text: string): string {
  const core = text.replace(/[。！？!?…\s]+$/u, '').trim();
  if (!core) return text;
  const parts = core.split(/[，,]/).map((p) => p.trim()).filter(Boolean);
  const lead = parts.length > 1 ? `${parts[parts.length - 1]}——${parts.slice(0, -1).join('，')}` : core;
  return `${lead}！`;
}

/** `clipIds` is not empty. */
export function rewriteClips(ctx: AppContext, body: { jobId: string; clipIds: string[] }): Clip[] {
  const found = loadJob(ctx, body.jobId);
  if (!found) throw notFound('分集');
  const targets = found.job.clips.filter((c) => body.clipIds.includes(c.id));
  if (targets.length !== body.clipIds.length) throw notFound('镜头');
  ctx.db.transaction(() => {
    for (const c of targets) {
      c.data = { ...c.data, rewrittenFrom: c.text };
      c.text = rewriteLine(c.text);
      saveClip(ctx, found.batchId, c);
    }
  })();
  for (const c of targets) ctx.emit('clip:updated', { batchId: found.batchId, jobId: c.jobId, clipId: c.id, status: c.status });
  return targets;
}

// ---------- episode outputs ----------

export interface EpisodeOutput {
  batchId: string;
  batchName: string;
  jobId: string;
  title: string;
  episodeIndex?: number;
  episodeTotal?: number;
  actualDurationMs: number;
  finishedAt?: string;
  output: { path: string; name: string; sizeBytes?: number };
  poster?: { path: string };
}

/** Every assembled episode, newest task first, episodes in order. */
export function listOutputs(ctx: AppContext): EpisodeOutput[] {
  const rows = ctx.db.prepare('SELECT id, doc FROM batches ORDER BY seq DESC').all() as { id: string; doc: string }[];
  const out: EpisodeOutput[] = [];
  for (const r of rows) {
    const batch = JSON.parse(r.doc) as Batch;
    const jobs = loadJobs(ctx, r.id);
    for (const j of jobs) {
      if (!j.output?.path) continue;
      out.push({
        batchId: batch.id,
        batchName: batch.name,
        jobId: j.id,
        title: j.title || j.topic,
        episodeIndex: j.episodeIndex,
        episodeTotal: jobs.length,
        actualDurationMs: j.actualDurationMs ?? 0,
        finishedAt: j.finishedAt ?? undefined,
        output: j.output,
        poster: j.poster?.path ? { path: j.poster.path } : undefined,
      });
    }
  }
  return out;
}

// ---------- audit ----------

export interface AuditIssue {
  level: 'error' | 'warning';
  message: string;
  fix?: { action: 'regen_cast_ref'; cardId: string } | { action: 'gen_asset'; kind: LibraryAssetType; needName: string };
}

export function auditBatch(ctx: AppContext, batchId: string): { summary: { errors: number; warnings: number }; issues: AuditIssue[] } {
  const batch = requireBatch(ctx, batchId);
  const plan = batch.assetPlan ?? emptyAssetPlan();
  const issues: AuditIssue[] = [];
  if ((batch.jobs ?? []).length === 0) issues.push({ level: 'error', message: '任务还没有分镜，请先生成分镜' });
  const cards = new Map(listCards(ctx).map((c) => [c.id, c]));
  for (const need of plan.needs.character ?? []) {
    const cardId = plan.cast?.[need.name];
    const card = cardId ? cards.get(cardId) : undefined;
    if (!card) {
      issues.push({ level: 'error', message: `角色「${need.name}」还没有绑定角色卡`, fix: { action: 'gen_asset', kind: 'character', needName: need.name } });
      continue;
    }
    if (card.images.length === 0) {
      issues.push({ level: 'error', message: `角色卡「${card.name}」还没有定妆图`, fix: { action: 'regen_cast_ref', cardId: card.id } });
    } else if (batch.defaults.style.trim() && !batch.defaults.castRefs.some((r) => r.cardId === card.id)) {
      issues.push({ level: 'warning', message: `角色「${card.name}」还没有按本任务画风生成参考图`, fix: { action: 'regen_cast_ref', cardId: card.id } });
    }
  }
  for (const kind of LIBRARY_ASSET_TYPES) {
    if (kind === 'character') continue;
    for (const need of plan.needs[kind] ?? []) {
      const ids = plan.bound?.[need.name];
      const live = (ids ?? []).filter((id) => getAsset(ctx, id));
      if (live.length === 0) {
        issues.push({ level: 'warning', message: `「${need.name}」还没有绑定素材，将按文字描述生成`, fix: { action: 'gen_asset', kind, needName: need.name } });
      }
    }
  }
  const errors = issues.filter((i) => i.level === 'error').length;
  return { summary: { errors, warnings: issues.length - errors }, issues };
}

// ---------- background image jobs ----------

/** Generates a library image for one need of the plan and binds it. */
export function generateNeedAsset(ctx: AppContext, batchId: string, needName: string, asked?: LibraryAssetType): Batch {
  const batch = requireBatch(ctx, batchId);
  refuseWhenRenderOff(ctx);
  const plan = batch.assetPlan ?? emptyAssetPlan();
  const kinds = asked === undefined ? LIBRARY_ASSET_TYPES : [asked];
  const kind = kinds.find((k) => (plan.needs[k] ?? []).some((n) => n.name === needName));
  if (!kind) throw notFound('素材需求');
  const need = plan.needs[kind].find((n) => n.name === needName)!;
  if (getGenerationJob(ctx, 'asset', batchId, needName)?.status === 'running') return batch;
  putGenerationJob(ctx, { scope: 'asset', batchId, refKey: needName, status: 'running', error: '', label: needName });
  runWork(
    ctx,
    `gen:asset:${batchId}:${needName}`,
    async (token) => {
      await token.delay(STEP_MS.keyframe * 2);
      const tmpRel = `tmp/${newId('gen')}.png`;
      try {
        await renderKeyframePng(ctx, `${needName}\n${need.desc}`, tmpRel, batch.defaults.resolution);
        token.check();
        // Nothing enters the library unless the batch is still there to bind it.
        const latest = requireBatch(ctx, batchId);
        const asset = createAssetFromFile(ctx, {
          type: kind,
          name: needName,
          remark: 'AI 生成',
          mimeType: 'image/png',
          srcPath: workspaceAbs(ctx.config, tmpRel),
          move: true,
        });
        const p = latest.assetPlan ?? emptyAssetPlan();
        if (kind === 'character') {
          const card = createCard(ctx, { name: needName, appearance: need.desc, images: [{ path: asset.files[0]!.path, remark: 'AI 生成' }] });
          p.cast = { ...p.cast, [needName]: card.id };
        } else {
          p.bound = { ...p.bound, [needName]: [asset.id] };
        }
        latest.assetPlan = p;
        touchBatch(ctx, latest);
        putGenerationJob(ctx, { scope: 'asset', batchId, refKey: needName, status: 'succeeded', error: '', label: needName });
      } finally {
        // Moved into the library on success; a failed or cancelled render leaves nothing.
        fs.rmSync(workspaceAbs(ctx.config, tmpRel), { force: true });
      }
    },
    (e) => recordGenerationFailure(ctx, { scope: 'asset', batchId, refKey: needName, label: needName }, e),
    [batchScope(batchId)],
  );
  return requireBatch(ctx, batchId);
}

/** Makes the task-styled reference image of a character card. */
export function generateCastRef(ctx: AppContext, batchId: string, cardId: string): Batch {
  const batch = requireBatch(ctx, batchId);
  refuseWhenRenderOff(ctx);
  const card = getCard(ctx, cardId);
  if (!card) throw notFound('角色卡');
  if (getGenerationJob(ctx, 'cast_ref', batchId, cardId)?.status === 'running') return batch;
  putGenerationJob(ctx, { scope: 'cast_ref', batchId, refKey: cardId, status: 'running', error: '', label: card.name });
  runWork(
    ctx,
    `gen:cast_ref:${batchId}:${cardId}`,
    async (token) => {
      await token.delay(STEP_MS.keyframe * 2);
      const rel = `batches/${batchId}/castrefs/${cardId}.${Date.now().toString(36)}.png`;
      const style = batch.defaults.style.trim();
      try {
        await renderKeyframePng(ctx, `${card.name}${style ? '\n' + style : ''}`, rel, batch.defaults.resolution);
        token.check();
        const latest = requireBatch(ctx, batchId);
        if (!getCard(ctx, cardId)) throw new Error('角色卡已被删除');
        latest.defaults = {
          ...latest.defaults,
          castRefs: [...latest.defaults.castRefs.filter((r) => r.cardId !== cardId), { cardId, path: rel }],
        };
        touchBatch(ctx, latest);
        putGenerationJob(ctx, { scope: 'cast_ref', batchId, refKey: cardId, status: 'succeeded', error: '', label: card.name });
      } catch (e) {
        // A reference that is not recorded is not kept.
        fs.rmSync(workspaceAbs(ctx.config, rel), { force: true });
        throw e;
      }
    },
    (e) => recordGenerationFailure(ctx, { scope: 'cast_ref', batchId, refKey: cardId, label: card.name }, e),
    [batchScope(batchId), cardScope(cardId)],
  );
  return requireBatch(ctx, batchId);
}
