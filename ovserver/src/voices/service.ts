import fs from 'node:fs';
import type { AppContext } from '../context.js';
import { nextSeq, parseDoc } from '../db.js';
import { notFound } from '../http/envelope.js';
import { probeDurationMs } from '../media/probe.js';
import { ensureParent, workspaceAbs } from '../paths.js';
import type { VoiceSource } from '../types.js';
import { clampText, newId, nowIso } from '../util.js';

export const GOOD_MIN_MS = 3000;
export const GOOD_MAX_MS = 15000;

/** Advice on a clone sample's length; none when it is in the good range. */
export function durationHint(durationMs: number | null): string | undefined {
  if (durationMs === null) return '没能读出这段音频的时长，请确认文件可以正常播放';
  if (durationMs < GOOD_MIN_MS) return `这段人声只有 ${(durationMs / 1000).toFixed(1)} 秒，不足 3 秒，克隆音色可能不稳定，建议换一段 3–15 秒的清晰人声`;
  if (durationMs > GOOD_MAX_MS) return `这段人声有 ${(durationMs / 1000).toFixed(1)} 秒，超过 15 秒的部分不参与克隆，建议剪成 3–15 秒`;
  return undefined;
}

export async function createVoiceSource(
  ctx: AppContext,
  input: { tmpPath: string; fileName: string; ext: string; name: string },
): Promise<{ source: VoiceSource; hint?: string }> {
  const id = newId('voice');
  const rel = `voices/${id}${input.ext}`;
  const abs = workspaceAbs(ctx.config, rel);
  ensureParent(abs);
  fs.renameSync(input.tmpPath, abs);
  const durationMs = await probeDurationMs(ctx.config.ffmpegPath, abs);
  const source: VoiceSource = {
    id,
    name: clampText(input.name || input.fileName.replace(/\.[^.]*$/, '') || '未命名音源', 100),
    remark: '',
    durationMs: durationMs ?? 0,
    file: { path: rel },
    createdAt: nowIso(),
  };
  ctx.db.transaction(() => {
    ctx.db.prepare('INSERT INTO voice_sources(id, seq, doc) VALUES (?, ?, ?)').run(id, nextSeq(ctx.db), JSON.stringify(source));
  })();
  ctx.log(`[voices] created ${id}`);
  return { source, hint: durationHint(durationMs) };
}

export function listVoiceSources(ctx: AppContext): VoiceSource[] {
  return (ctx.db.prepare('SELECT doc FROM voice_sources ORDER BY seq DESC').all() as { doc: string }[]).map(
    (r) => JSON.parse(r.doc) as VoiceSource,
  );
}

export function getVoiceSource(ctx: AppContext, id: string): VoiceSource | null {
  return parseDoc<VoiceSource>(ctx.db.prepare('SELECT doc FROM voice_sources WHERE id = ?').get(id) as { doc: string } | undefined);
}

/** A patch without `remark` clears it: the page sends {} for an emptied remark. `name`, when given, is not blank. */
export function updateVoiceSource(ctx: AppContext, id: string, patch: { name?: string; remark?: string }): VoiceSource {
  const src = getVoiceSource(ctx, id);
  if (!src) throw notFound('音源');
  src.remark = clampText(patch.remark ?? '', 200);
  if (patch.name !== undefined) src.name = clampText(patch.name.trim(), 100);
  ctx.db.prepare('UPDATE voice_sources SET doc = ? WHERE id = ?').run(JSON.stringify(src), id);
  return src;
}

export function deleteVoiceSource(ctx: AppContext, id: string): void {
  const src = getVoiceSource(ctx, id);
  if (!src) throw notFound('音源');
  ctx.db.prepare('DELETE FROM voice_sources WHERE id = ?').run(id);
  fs.rmSync(workspaceAbs(ctx.config, src.file.path), { force: true });
}
