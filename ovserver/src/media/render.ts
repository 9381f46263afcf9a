import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { AppContext } from '../context.js';
import { ensureParent, workspaceAbs, resolveReadable } from '../paths.js';
import { probeFfmpeg, runFfmpeg } from './ffmpeg.js';
import { diskFullError, hasNoRoom, isDiskFull } from '../diskspace.js';

// Small, quick renders that stand in for generated media: every image, video and audio
// element in the page gets a real file. All paths in and out are workspace-relative.

export interface Size {
  width: number;
  height: number;
}

const MAX_SIDE = 320;
const FPS = 12;

/** Keeps the aspect ratio but caps the longer side so renders stay tiny; even sizes for H.264. */
export function renderSize(size: Size): Size {
  const w = Math.max(2, size.width || 720);
  const h = Math.max(2, size.height || 1280);
  const scale = Math.min(1, MAX_SIDE / Math.max(w, h));
  const even = (n: number) => Math.max(2, Math.round((n * scale) / 2) * 2);
  return { width: even(w), height: even(h) };
}

function colourFor(text: string): string {
  const h = crypto.createHash('sha1').update(text).digest();
  // Darkish colours so white text stays readable.
  const c = (i: number) => (40 + (h[i]! % 120)).toString(16).padStart(2, '0');
  return `0x${c(0)}${c(1)}${c(2)}`;
}

function escapeFilterValue(v: string): string {
  return v.replace(/\\/g, '\\\\').replace(/:/g, '\\:').replace(/'/g, "\\'");
}

/** Wraps text into short lines for a small frame (CJK text has no spaces). */
function wrapText(text: string, perLine: number, maxLines: number): string {
  const clean = text.replace(/\s+/g, ' ').trim() || ' ';
  const lines: string[] = [];
  for (let i = 0; i < clean.length && lines.length < maxLines; i += perLine) lines.push(clean.slice(i, i + perLine));
  return lines.join('\n');
}

async function withTextFile<T>(text: string, fn: (file: string) => Promise<T>): Promise<T> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ovserver-text-'));
  const file = path.join(dir, 't.txt');
  fs.writeFileSync(file, text);
  try {
    return await fn(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Runs a render that writes `outputs`; when it fails, whatever it wrote of them goes (an
 * empty or cut-off file that no record would ever point to).
 */
async function producing<T>(outputs: string[], render: () => Promise<T>): Promise<T> {
  try {
    return await render();
  } catch (e) {
    for (const file of outputs) fs.rmSync(file, { force: true });
    if (!isDiskFull(e) && outputs.some((file) => hasNoRoom(path.dirname(file)))) {
      throw diskFullError((e as Error).message);
    }
    throw e;
  }
}

function drawTextFilter(ctx: AppContext, textFile: string, size: Size): string | null {
  const caps = probeFfmpeg(ctx.config.ffmpegPath);
  if (!caps.drawtext) return null;
  const fontSize = Math.max(10, Math.round(size.width / 12));
  const font = caps.fontFile ? `fontfile='${escapeFilterValue(caps.fontFile)}':` : '';
  return (
    `drawtext=${font}textfile='${escapeFilterValue(textFile)}':fontcolor=white:fontsize=${fontSize}` +
    `:line_spacing=4:x=(w-text_w)/2:y=(h-text_h)/2:box=1:boxcolor=black@0.35:boxborderw=6`
  );
}

function videoCodecArgs(ctx: AppContext): string[] {
  return probeFfmpeg(ctx.config.ffmpegPath).h264
    ? ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart']
    : ['-c:v', 'mpeg4', '-q:v', '5', '-pix_fmt', 'yuv420p', '-movflags', '+faststart'];
}

function perLine(size: Size): number {
  return Math.max(4, Math.floor(size.width / Math.max(10, Math.round(size.width / 12))) - 1);
}

/** A keyframe PNG: a colour field with the shot's text written on it. */
export async function renderKeyframePng(ctx: AppContext, text: string, outRelPath: string, size: Size): Promise<string> {
  const s = renderSize(size);
  const out = workspaceAbs(ctx.config, outRelPath);
  ensureParent(out);
  await producing([out], () =>
    withTextFile(wrapText(text, perLine(s), 6), async (tf) => {
      const draw = drawTextFilter(ctx, tf, s);
      const args = ['-f', 'lavfi', '-i', `color=c=${colourFor(text)}:s=${s.width}x${s.height}:d=1`];
      if (draw) args.push('-vf', draw);
      args.push('-frames:v', '1', out);
      await runFfmpeg(ctx.config.ffmpegPath, args);
    }),
  );
  return outRelPath;
}

export interface ClipRenderInput {
  text: string;
  /** Keyframe to animate; a text-to-video shot has none. */
  imageRelPath?: string;
  outRelPath: string;
  /** Where to put the last frame (start of the next chained shot). */
  lastFrameRelPath?: string;
  durationMs: number;
  size: Size;
}

/** A short MP4 of the keyframe (or of the text alone) and, if asked, its last frame. */
export async function renderClipMp4(ctx: AppContext, input: ClipRenderInput): Promise<{ video: string; lastFrame: string }> {
  const s = renderSize(input.size);
  const out = workspaceAbs(ctx.config, input.outRelPath);
  ensureParent(out);
  const lf = input.lastFrameRelPath ? workspaceAbs(ctx.config, input.lastFrameRelPath) : null;
  return producing(lf ? [out, lf] : [out], () => renderClipFiles(ctx, input, s, out, lf));
}

async function renderClipFiles(
  ctx: AppContext,
  input: ClipRenderInput,
  s: Size,
  out: string,
  lf: string | null,
): Promise<{ video: string; lastFrame: string }> {
  const seconds = Math.min(2, Math.max(0.5, input.durationMs / 1000)).toFixed(2);
  const scale = `scale=${s.width}:${s.height}:force_original_aspect_ratio=decrease,pad=${s.width}:${s.height}:(ow-iw)/2:(oh-ih)/2,setsar=1`;
  if (input.imageRelPath) {
    const img = resolveReadable(ctx.config, input.imageRelPath);
    if (!img.ok) throw new Error('关键帧文件不存在，请先重出关键帧');
    await runFfmpeg(ctx.config.ffmpegPath, [
      '-loop', '1', '-framerate', String(FPS), '-i', img.abs, '-t', seconds,
      '-vf', `${scale},format=yuv420p`, '-r', String(FPS), ...videoCodecArgs(ctx), out,
    ]);
  } else {
    await withTextFile(wrapText(input.text, perLine(s), 6), async (tf) => {
      const draw = drawTextFilter(ctx, tf, s);
      await runFfmpeg(ctx.config.ffmpegPath, [
        '-f', 'lavfi', '-i', `color=c=${colourFor(input.text)}:s=${s.width}x${s.height}:r=${FPS}:d=${seconds}`,
        ...(draw ? ['-vf', `${draw},format=yuv420p`] : ['-vf', 'format=yuv420p']),
        ...videoCodecArgs(ctx), out,
      ]);
    });
  }
  let lastFrame = '';
  if (input.lastFrameRelPath && lf) {
    ensureParent(lf);
    const still = input.imageRelPath ? resolveReadable(ctx.config, input.imageRelPath) : null;
    if (still?.ok && path.extname(still.abs).toLowerCase() === path.extname(lf).toLowerCase()) {
      // A clip made from one still ends on that still: no need for another decode.
      fs.copyFileSync(still.abs, lf);
    } else {
      await runFfmpeg(ctx.config.ffmpegPath, ['-sseof', '-0.3', '-i', out, '-frames:v', '1', '-update', '1', lf]);
    }
    lastFrame = input.lastFrameRelPath;
  }
  return { video: input.outRelPath, lastFrame };
}

/** A mono WAV "voice line": a soft tone whose pitch depends on the text. */
export async function renderVoiceWav(ctx: AppContext, text: string, outRelPath: string, durationMs: number): Promise<string> {
  const out = workspaceAbs(ctx.config, outRelPath);
  ensureParent(out);
  const freq = 220 + (crypto.createHash('sha1').update(text).digest()[0]! % 8) * 40;
  const seconds = Math.min(2, Math.max(0.3, durationMs / 1000)).toFixed(2);
  await producing([out], () =>
    runFfmpeg(ctx.config.ffmpegPath, [
      '-f', 'lavfi', '-i', `sine=frequency=${freq}:sample_rate=16000:duration=${seconds}`,
      '-af', 'volume=0.2', '-ac', '1', '-c:a', 'pcm_s16le', out,
    ]),
  );
  return outRelPath;
}

export interface AssembleInput {
  clipRelPaths: string[];
  /** Voice lines in clip order; used only when every clip has one. */
  audioRelPaths?: string[];
  outRelPath: string;
  posterRelPath: string;
}

/** Joins the clips into one episode MP4 and takes a JPG poster from its first frame. */
export async function assembleEpisode(ctx: AppContext, input: AssembleInput): Promise<{ output: string; poster: string; sizeBytes: number }> {
  if (input.clipRelPaths.length === 0) throw new Error('没有可合成的镜头');
  const out = workspaceAbs(ctx.config, input.outRelPath);
  const poster = workspaceAbs(ctx.config, input.posterRelPath);
  return producing([out, poster], () => assembleFiles(ctx, input, out, poster));
}

async function assembleFiles(
  ctx: AppContext,
  input: AssembleInput,
  out: string,
  poster: string,
): Promise<{ output: string; poster: string; sizeBytes: number }> {
  ensureParent(out);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ovserver-concat-'));
  try {
    const list = (files: string[]) =>
      files.map((f) => `file '${workspaceAbs(ctx.config, f).replace(/'/g, "'\\''")}'`).join('\n') + '\n';
    const vList = path.join(dir, 'v.txt');
    fs.writeFileSync(vList, list(input.clipRelPaths));
    const args = ['-f', 'concat', '-safe', '0', '-i', vList];
    const audio = input.audioRelPaths ?? [];
    const withAudio = audio.length === input.clipRelPaths.length && audio.every(Boolean);
    if (withAudio) {
      const aList = path.join(dir, 'a.txt');
      fs.writeFileSync(aList, list(audio));
      args.push('-f', 'concat', '-safe', '0', '-i', aList, '-map', '0:v', '-map', '1:a', '-c:a', 'aac', '-shortest');
    }
    args.push('-c:v', 'copy', '-movflags', '+faststart', out);
    await runFfmpeg(ctx.config.ffmpegPath, args);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  ensureParent(poster);
  await runFfmpeg(ctx.config.ffmpegPath, ['-i', out, '-frames:v', '1', '-q:v', '4', poster]);
  return { output: input.outRelPath, poster: input.posterRelPath, sizeBytes: fs.statSync(out).size };
}
