import type { AppContext } from '../context.js';
import { assembleEpisode, renderClipMp4, renderKeyframePng, renderSize, renderVoiceWav } from '../media/render.js';
import { addCheck, addLesson, clipMetrics } from '../qc/service.js';
import { getRecipe } from '../settings/recipes.js';
import { PRICES } from '../cost.js';
import { copyToOutput } from '../cache/service.js';
import fs from 'node:fs';
import path from 'node:path';
import { resolveReadable, workspaceAbs } from '../paths.js';
import type { AssetNeed, AssetPlan, Batch, Clip, Job } from '../types.js';
import { newId, nowIso, round2 } from '../util.js';
import type { WorkToken } from '../work.js';
import { isDiskFull } from '../diskspace.js';
import { withClipOutputs, type ClipOutputs } from './outputs.js';
import { planScript, type PlannedEpisode } from './planner.js';
import { computeStats, deleteJobsOf, loadBatchDoc, loadJobs, saveBatchDoc, saveClip, saveClipProgress, saveJob, updateJobDoc } from './store.js';

// Simulated generation. Each step waits a scaled delay, writes real media with ffmpeg,
// stores the new state and emits the matching event.

export const STEP_MS = { plan: 1500, keyframe: 500, video: 800, voice: 300, assemble: 600 };

const MOTION_LABEL: Record<string, string> = {
  static: '固定机位',
  push_in: '缓慢推近',
  pull_out: '缓慢拉远',
  pan_left: '向左摇镜',
  pan_right: '向右摇镜',
  tilt_up: '镜头上移',
  tilt_down: '镜头下移',
  parallax: '视差运镜',
  shake: '手持晃动',
};

function emitBatch(ctx: AppContext, batch: Batch): void {
  batch.stats = computeStats(ctx, batch);
  saveBatchDoc(ctx, batch);
  ctx.emit('batch:updated', { batchId: batch.id, status: batch.status });
}

function storeJob(ctx: AppContext, batchId: string, job: Job): void {
  updateJobDoc(ctx, job);
  ctx.emit('job:updated', { batchId, jobId: job.id, status: job.status });
}

function mustBatch(ctx: AppContext, batchId: string): Batch {
  const b = loadBatchDoc(ctx, batchId);
  if (!b) throw new Error('任务已被删除');
  return b;
}

// ---------- planning ----------

function makeClips(batch: Batch, jobId: string, ep: PlannedEpisode, needNames: (shotText: string, speaker: string) => string[]): Clip[] {
  return ep.shots.map((s, i) => ({
    id: newId('clip'),
    jobId,
    index: i,
    text: s.text,
    durationMs: s.durationMs,
    motion: s.motion,
    status: 'pending',
    visualMode: batch.defaults.visualMode,
    chainId: `chain-${i + 1}`,
    chainSeq: 0,
    beat: s.beat,
    characterNames: s.characterNames,
    image: { path: '' },
    video: { path: '' },
    lastFrame: { path: '' },
    audio: { path: '' },
    imagePrompt: '',
    costCNY: 0,
    error: null,
    reworkRound: 0,
    data: {
      motionScript: `${MOTION_LABEL[s.motion] ?? s.motion}，${s.text}`.slice(0, 600),
      entryState: i === 0 ? '开场' : `承接上一镜`,
      exitState: i === ep.shots.length - 1 ? '收尾定格' : '引出下一镜',
      assetNeeds: needNames(s.text, s.speaker),
      speaker: s.speaker,
      voiceSource: '',
    },
  }));
}

/** The library needs of a plan: one per speaking character, one scene per episode, the style. */
function deriveNeeds(batch: Batch, jobs: Job[]): AssetPlan['needs'] {
  const needs: AssetPlan['needs'] = { character: [], outfit: [], scene: [], prop: [], style: [] };
  const chars = new Map<string, AssetNeed>();
  let offset = 0;
  for (const job of jobs) {
    for (const c of job.clips) {
      for (const name of c.characterNames) {
        const need = chars.get(name) ?? { name, desc: `${name}，剧中角色，外貌与服装保持一致`, shots: [] };
        need.shots.push(offset + c.index);
        chars.set(name, need);
      }
    }
    const scene = `${job.title || job.topic}·主场景`;
    needs.scene.push({ name: scene, desc: `${job.topic || job.title}发生的主要场景`, shots: job.clips.map((c) => offset + c.index) });
    offset += job.clips.length;
  }
  needs.character = [...chars.values()];
  if (batch.defaults.style.trim()) {
    needs.style.push({ name: '整体画风', desc: batch.defaults.style.trim(), shots: [] });
  }
  return needs;
}

export async function runPlanning(ctx: AppContext, token: WorkToken, batchId: string, targetJobs?: string[]): Promise<void> {
  await token.delay(STEP_MS.plan);
  const batch = mustBatch(ctx, batchId);
  const recipe = batch.defaults.recipeId ? getRecipe(ctx, batch.defaults.recipeId) : undefined;
  const episodes = planScript(batch.scriptText ?? '', batch.topic || batch.name, recipe?.clipDurationRange);
  token.check();
  const speakersOf = (_t: string, speaker: string) => (speaker ? [speaker] : []);
  ctx.db.transaction(() => {
    let jobs = loadJobs(ctx, batchId);
    if (!targetJobs) {
      deleteJobsOf(ctx, batchId);
      jobs = episodes.map((ep, i) => {
        const id = newId('job');
        const job: Job = {
          id,
          status: 'ready',
          title: ep.title,
          topic: ep.topic,
          episodeIndex: i + 1,
          error: null,
          clips: makeClips(batch, id, ep, speakersOf),
          output: null,
          poster: null,
          actualDurationMs: 0,
          finishedAt: null,
        };
        saveJob(ctx, batchId, job, i);
        for (const c of job.clips) saveClip(ctx, batchId, c);
        return job;
      });
    } else {
      deleteJobsOf(ctx, batchId, targetJobs);
      for (const [i, job] of jobs.entries()) {
        if (!targetJobs.includes(job.id)) continue;
        const ep = episodes[Math.min(i, episodes.length - 1)]!;
        job.clips = makeClips(batch, job.id, ep, speakersOf);
        job.status = 'ready';
        job.error = null;
        job.output = null;
        job.poster = null;
        job.actualDurationMs = 0;
        saveJob(ctx, batchId, job, i);
        for (const c of job.clips) saveClip(ctx, batchId, c);
      }
    }
    const plan = batch.assetPlan ?? { needs: { character: [], outfit: [], scene: [], prop: [], style: [] }, cast: {}, bound: {}, skipped: false };
    plan.needs = deriveNeeds(batch, jobs);
    batch.assetPlan = plan;
    batch.status = 'ready';
    batch.error = null;
    emitBatch(ctx, batch);
    for (const j of jobs) ctx.emit('job:updated', { batchId, jobId: j.id, status: j.status });
  })();
  ctx.log(`[batches] planned ${batchId}`);
}

// ---------- production ----------

function clipPath(batchId: string, clip: Clip, kind: string, ext: string): string {
  // A fresh name per render so the page never shows a cached older file.
  return `batches/${batchId}/${clip.jobId}/${clip.id}.${kind}.${Date.now().toString(36)}.${ext}`;
}

function sizeOf(batch: Batch) {
  return batch.defaults.resolution ?? { width: 720, height: 1280 };
}

async function keyframeStep(ctx: AppContext, token: WorkToken, batch: Batch, out: ClipOutputs): Promise<void> {
  const clip = out.clip;
  clip.status = 'image_pending';
  clip.error = null;
  out.store();
  await token.delay(STEP_MS.keyframe);
  const source = typeof clip.data.keyframeSource === 'string' ? clip.data.keyframeSource : '';
  if (source.startsWith('asset:')) {
    // "设为关键帧": the picked library picture is the keyframe as it is.
    const picked = resolveReadable(ctx.config, source.slice('asset:'.length));
    if (!picked.ok) throw new Error('选作关键帧的素材文件不存在，请重新选择');
    const rel = out.add(clipPath(batch.id, clip, 'keyframe', path.extname(picked.abs).slice(1).toLowerCase() || 'png'));
    const abs = workspaceAbs(ctx.config, rel);
    fs.mkdirSync(path.dirname(abs), { recursive: true });
    fs.copyFileSync(picked.abs, abs);
    token.check();
    clip.image = { path: rel };
    clip.imagePrompt = `素材关键帧：${source.slice('asset:'.length)}`;
    clip.status = 'image_ready';
    out.store();
    return;
  }
  const style = batch.defaults.style.trim();
  clip.imagePrompt = `${style ? style + '，' : ''}${clip.characterNames.join('、') ? clip.characterNames.join('、') + '，' : ''}${clip.text}`;
  const rel = out.add(await renderKeyframePng(ctx, clip.text, clipPath(batch.id, clip, 'keyframe', 'png'), sizeOf(batch)));
  token.check();
  clip.image = { path: rel };
  clip.costCNY = round2(clip.costCNY + PRICES.imageUnitCNY);
  clip.status = 'image_ready';
  out.store();
}

export async function makeKeyframe(ctx: AppContext, token: WorkToken, batch: Batch, clip: Clip): Promise<void> {
  await withClipOutputs(ctx, batch.id, clip, (out) => keyframeStep(ctx, token, batch, out));
}

async function renderVideo(ctx: AppContext, token: WorkToken, batch: Batch, out: ClipOutputs): Promise<void> {
  const clip = out.clip;
  const made = await renderClipMp4(ctx, {
    text: clip.text,
    imageRelPath: clip.visualMode === 't2v' ? undefined : clip.image.path,
    outRelPath: clipPath(batch.id, clip, 'video', 'mp4'),
    lastFrameRelPath: clipPath(batch.id, clip, 'last', 'png'),
    durationMs: clip.durationMs,
    size: sizeOf(batch),
  });
  out.add(made.video);
  out.add(made.lastFrame);
  token.check();
  clip.video = { path: made.video };
  clip.lastFrame = { path: made.lastFrame };
  if (clip.visualMode !== 'image_motion') clip.costCNY = round2(clip.costCNY + (clip.durationMs / 1000) * PRICES.videoPeakUnitCNY);
}

async function renderVoice(ctx: AppContext, token: WorkToken, batch: Batch, out: ClipOutputs): Promise<void> {
  const clip = out.clip;
  await token.delay(STEP_MS.voice);
  const rel = out.add(await renderVoiceWav(ctx, clip.text, clipPath(batch.id, clip, 'voice', 'wav'), clip.durationMs));
  token.check();
  clip.audio = { path: rel };
  clip.costCNY = round2(clip.costCNY + PRICES.ttsPerClipCNY);
}

/** A new voice line for the clip, stored with it. */
export async function makeVoice(ctx: AppContext, token: WorkToken, batch: Batch, clip: Clip): Promise<void> {
  await withClipOutputs(ctx, batch.id, clip, async (out) => {
    await renderVoice(ctx, token, batch, out);
    out.store();
  });
}

function wantsVoice(batch: Batch, clip: Clip): boolean {
  return batch.defaults.enableTts && clip.data.voiceSource !== '__native__';
}

/** Shots whose text asks for it fail their first picture check, to exercise rework. */
function shouldFailQc(clip: Clip): boolean {
  return clip.reworkRound === 0 && /崩坏/.test(clip.text);
}

function recordClipQc(ctx: AppContext, batch: Batch, clip: Clip, faceCollapse?: number): boolean {
  const s = renderSize(sizeOf(batch));
  const metrics = clipMetrics({
    durationMs: Math.min(2000, Math.max(500, clip.durationMs)),
    width: s.width,
    height: s.height,
    hasAudio: Boolean(clip.audio.path),
    faceCollapse,
  });
  const passed = faceCollapse === undefined || faceCollapse < 0.5;
  addCheck(ctx, batch.id, {
    scope: 'clip',
    clipId: clip.id,
    jobId: clip.jobId,
    passed,
    violations: passed
      ? []
      : [{ ruleId: 'L2.face_collapse', severity: 'high', blocking: true, message: `人脸崩坏置信度过高（${faceCollapse}）`, tier: 'L2' }],
    metrics,
    tiers: ['L1', 'L2'],
  });
  return passed;
}

/** Video, voice and quality check of one shot; makes a missing keyframe first. */
export async function makeVideo(ctx: AppContext, token: WorkToken, batch: Batch, clip: Clip): Promise<void> {
  if (clip.visualMode !== 't2v' && !clip.image.path) await makeKeyframe(ctx, token, batch, clip);
  await withClipOutputs(ctx, batch.id, clip, async (out) => {
    clip.status = 'motion_pending';
    clip.error = null;
    out.store();
    await token.delay(STEP_MS.video);
    await renderVideo(ctx, token, batch, out);
    if (wantsVoice(batch, clip)) await renderVoice(ctx, token, batch, out);
    if (shouldFailQc(clip)) {
      recordClipQc(ctx, batch, clip, 0.82);
      clip.qcState = 'reworking';
      clip.reworkRound = 1;
      out.store();
      await token.delay(STEP_MS.video);
      await renderVideo(ctx, token, batch, out);
      addLesson(ctx, batch.id, { scope: 'clip', clipId: clip.id, jobId: clip.jobId, round: 1, action: 'regenerate_clip', metric: 'faceCollapse', outcome: 'fixed' });
    }
    recordClipQc(ctx, batch, clip);
    clip.qcState = 'passed';
    clip.status = 'ready';
    out.store();
  });
}

function failClip(ctx: AppContext, batchId: string, clip: Clip, message: string): void {
  clip.status = 'failed';
  clip.error = { message };
  if (saveClipProgress(ctx, batchId, clip)) ctx.emit('clip:updated', { batchId, jobId: clip.jobId, clipId: clip.id, status: clip.status });
}

/** Joins the ready shots of an episode into its video and poster. */
export async function assembleJob(ctx: AppContext, token: WorkToken, batchId: string, job: Job): Promise<void> {
  const ready = job.clips.filter((c) => c.status === 'ready' && c.video.path);
  if (ready.length === 0) throw new Error('本集还没有可合成的镜头');
  await token.delay(STEP_MS.assemble);
  const stamp = Date.now().toString(36);
  const result = await assembleEpisode(ctx, {
    clipRelPaths: ready.map((c) => c.video.path),
    audioRelPaths: ready.map((c) => c.audio.path),
    outRelPath: `batches/${batchId}/${job.id}/episode.${stamp}.mp4`,
    posterRelPath: `batches/${batchId}/${job.id}/poster.${stamp}.jpg`,
  });
  const durationMs = ready.reduce((n, c) => n + Math.min(2000, Math.max(500, c.durationMs)), 0);
  const before = { output: job.output, poster: job.poster, actualDurationMs: job.actualDurationMs, finishedAt: job.finishedAt };
  try {
    token.check();
    job.output = { path: result.output, name: `${job.title || job.topic || '成片'}.mp4`, sizeBytes: result.sizeBytes };
    job.poster = { path: result.poster };
    job.actualDurationMs = durationMs;
    job.finishedAt = nowIso();
    // Recorded at once: the new video and poster are never left without a record.
    updateJobDoc(ctx, job);
  } catch (e) {
    for (const rel of [result.output, result.poster]) fs.rmSync(workspaceAbs(ctx.config, rel), { force: true });
    Object.assign(job, before);
    throw e;
  }
  const batch = mustBatch(ctx, batchId);
  try {
    copyToOutput(ctx, batch.name, job.episodeIndex ?? 1, job.title || job.topic, workspaceAbs(ctx.config, result.output));
  } catch (e) {
    // The episode itself is made; a full or missing output folder must not fail it.
    ctx.log(`[batches] copy to output folder failed: ${(e as Error).message}`);
  }
  const s = renderSize(sizeOf(batch));
  addCheck(ctx, batchId, {
    scope: 'job',
    clipId: '',
    jobId: job.id,
    passed: true,
    violations: [],
    metrics: clipMetrics({ durationMs, width: s.width, height: s.height, hasAudio: ready.every((c) => c.audio.path) }),
    tiers: ['L1'],
  });
}

async function produceJob(ctx: AppContext, token: WorkToken, batchId: string, job: Job): Promise<void> {
  const batch = mustBatch(ctx, batchId);
  for (const clip of job.clips) {
    token.check();
    if (clip.status === 'ready' && clip.video.path) continue;
    try {
      if (clip.visualMode !== 't2v' && !clip.image.path) await makeKeyframe(ctx, token, batch, clip);
      await makeVideo(ctx, token, batch, clip);
    } catch (e) {
      // A full disk fails every shot after this one too: the whole run stops instead.
      if (token.cancelled || isDiskFull(e)) throw e;
      failClip(ctx, batchId, clip, (e as Error).message);
    }
    emitBatch(ctx, mustBatch(ctx, batchId));
  }
  const failed = job.clips.filter((c) => c.status === 'failed').length;
  if (job.clips.some((c) => c.status === 'ready')) {
    try {
      await assembleJob(ctx, token, batchId, job);
    } catch (e) {
      if (token.cancelled || isDiskFull(e)) throw e;
      job.status = 'failed';
      job.error = { message: `合成失败：${(e as Error).message}`, code: 'ASSEMBLE_FAILED' };
      storeJob(ctx, batchId, job);
      return;
    }
  }
  if (failed > 0) {
    job.status = 'failed';
    job.error = { message: `有 ${failed} 个镜头生成失败，可单独重出后重新合片`, code: 'CLIP_FAILED' };
  } else {
    job.status = 'succeeded';
    job.error = null;
  }
  storeJob(ctx, batchId, job);
}

/** Final status of a batch from its episodes. */
export function settleBatchStatus(ctx: AppContext, batchId: string): void {
  const batch = mustBatch(ctx, batchId);
  const jobs = loadJobs(ctx, batchId);
  const done = jobs.filter((j) => j.status === 'succeeded').length;
  batch.status = done === jobs.length && done > 0 ? 'succeeded' : done > 0 || jobs.some((j) => j.output?.path) ? 'partial' : 'failed';
  batch.error = batch.status === 'failed' ? { message: jobs.find((j) => j.error)?.error?.message ?? '生成失败' } : null;
  batch.finishedAt = nowIso();
  emitBatch(ctx, batch);
}

export async function runProduction(ctx: AppContext, token: WorkToken, batchId: string, jobIds: string[]): Promise<void> {
  for (const jobId of jobIds) {
    token.check();
    const job = loadJobs(ctx, batchId).find((j) => j.id === jobId);
    if (!job) continue;
    await produceJob(ctx, token, batchId, job);
  }
  settleBatchStatus(ctx, batchId);
  ctx.log(`[batches] production finished ${batchId}`);
}
