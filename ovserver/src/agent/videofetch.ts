import crypto from 'node:crypto';
import fs from 'node:fs';
import type { AppContext } from '../context.js';
import { createAssetFromFile } from '../assets/service.js';
import { badRequest } from '../http/envelope.js';
import { renderClipMp4 } from '../media/render.js';
import { workspaceAbs } from '../paths.js';
import type { Asset } from '../types.js';

// "Fetching" a video from a share link. No network is reachable from here, so the link is
// only read, never requested: a short local clip named after the link stands in for the
// downloaded video and enters the library as a reference video.

const LINK_RE = /https?:\/\/[^\s"'<>，。！？、；：（）()【】[\]{}]+/i;
const MAX_TEXT = 2000;
/** Simulated download time at speed 1. */
const FETCH_MS = 1500;

/** The first http(s) link of a pasted text (a share text carries one among other words). */
export function extractLink(text: string): URL | null {
  const m = LINK_RE.exec(text);
  if (!m) return null;
  try {
    const url = new URL(m[0]);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/** A readable library name for a link: the platform and the link's last path piece. */
export function nameForLink(url: URL): string {
  const platform = /douyin|iesdouyin/i.test(url.hostname) ? '抖音视频' : '链接视频';
  const piece = url.pathname
    .split('/')
    .filter(Boolean)
    .pop();
  const id = (piece && /^[\w-]{1,32}$/.test(piece) ? piece : url.hostname).slice(0, 32);
  return `${platform}-${id}`;
}

export async function fetchVideo(ctx: AppContext, body: unknown): Promise<Asset> {
  const text = body && typeof body === 'object' ? (body as { url?: unknown }).url : undefined;
  if (typeof text !== 'string' || !text.trim()) throw badRequest('请粘贴视频链接或分享口令');
  if (text.length > MAX_TEXT) throw badRequest('粘贴的内容太长了，只需要包含视频链接的那段分享口令');
  const url = extractLink(text);
  if (!url) throw badRequest('没有在粘贴的内容里找到视频链接，请粘贴以 http:// 或 https:// 开头的链接或完整的分享口令');

  const name = nameForLink(url);
  ctx.log(`[agent] video fetch from ${url.hostname}`);
  await new Promise((resolve) => setTimeout(resolve, FETCH_MS / Math.max(ctx.speed, 0.001)));
  const rel = `tmp/videofetch/${crypto.randomUUID()}.mp4`;
  try {
    await renderClipMp4(ctx, { text: `参考视频 ${name}`, outRelPath: rel, durationMs: 2000, size: { width: 720, height: 1280 } });
    return createAssetFromFile(ctx, { type: 'video', name, mimeType: 'video/mp4', srcPath: workspaceAbs(ctx.config, rel), move: true });
  } finally {
    fs.rmSync(workspaceAbs(ctx.config, rel), { force: true });
  }
}
