import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import { diskFullError, saysDiskFull } from '../diskspace.js';

// Runs ffmpeg with an argument array (never a shell), a few at a time, and can stop every
// running render at shutdown.

export interface FfmpegCaps {
  available: boolean;
  drawtext: boolean;
  h264: boolean;
  fontFile: string;
}

// drawtext uses one font file with no fallback, so the file must hold the CJK text and the
// Latin letters and digits alike (Droid Sans Fallback, for one, has no digits).
const FONT_CANDIDATES = [
  '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc',
  '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc',
  '/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc',
  '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
];

const capsCache = new Map<string, FfmpegCaps>();

export function probeFfmpeg(ffmpegPath: string): FfmpegCaps {
  const cached = capsCache.get(ffmpegPath);
  if (cached) return cached;
  const filters = spawnSync(ffmpegPath, ['-hide_banner', '-filters'], { encoding: 'utf8', timeout: 10_000 });
  const encoders = spawnSync(ffmpegPath, ['-hide_banner', '-encoders'], { encoding: 'utf8', timeout: 10_000 });
  const available = filters.status === 0;
  const caps: FfmpegCaps = {
    available,
    drawtext: available && /\bdrawtext\b/.test(filters.stdout),
    h264: encoders.status === 0 && /\blibx264\b/.test(encoders.stdout),
    fontFile: FONT_CANDIDATES.find((f) => fs.existsSync(f)) ?? '',
  };
  capsCache.set(ffmpegPath, caps);
  return caps;
}

const MAX_PARALLEL = 3;
let running = 0;
const waiting: (() => void)[] = [];
const children = new Set<ChildProcess>();
let stopped = false;

async function slot(): Promise<void> {
  if (running < MAX_PARALLEL) {
    running++;
    return;
  }
  await new Promise<void>((resolve) => waiting.push(resolve));
  running++;
}

function release(): void {
  running--;
  waiting.shift()?.();
}

export async function runFfmpeg(ffmpegPath: string, args: string[]): Promise<void> {
  if (stopped) throw new Error('渲染已停止');
  await slot();
  try {
    await new Promise<void>((resolve, reject) => {
      const child = spawn(ffmpegPath, ['-hide_banner', '-loglevel', 'error', '-y', ...args], {
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      children.add(child);
      let stderr = '';
      child.stderr!.on('data', (d: Buffer) => {
        if (stderr.length < 4000) stderr += d.toString();
      });
      child.on('error', (e) => {
        children.delete(child);
        reject(new Error(`无法启动 ffmpeg：${e.message}`));
      });
      child.on('close', (code) => {
        children.delete(child);
        if (code === 0) resolve();
        else {
          const text = `ffmpeg 渲染失败（退出码 ${code}）：${stderr.trim().split('\n').pop() ?? ''}`;
          reject(saysDiskFull(stderr) ? diskFullError(text) : new Error(text));
        }
      });
    });
  } finally {
    release();
  }
}

/** Stops every render in progress and refuses new ones. */
export function stopAllRenders(): void {
  stopped = true;
  for (const c of children) c.kill('SIGKILL');
  children.clear();
}
