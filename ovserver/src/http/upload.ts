import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import type { FastifyRequest } from 'fastify';
import type { AppContext } from '../context.js';
import { cleanName } from '../util.js';
import { badRequest } from './envelope.js';
import { detectFileFormats, type MediaFormat, type MediaKind } from './sniff.js';

export interface ReceivedUpload {
  /** Temporary file inside the workspace; the caller moves or deletes it. */
  tmpPath: string;
  /** The client's file name without control characters; never decides the stored type. */
  fileName: string;
  size: number;
  fields: Record<string, string>;
}

const KIND_REFUSAL: Record<MediaKind, string> = {
  image: '只能上传图片文件（png、jpg、jpeg、webp）',
  video: '只能上传视频文件（mp4、webm、mov）',
  audio: '只能上传音频文件（mp3、wav、m4a、aac、ogg、flac）',
};

/**
 * Reads a multipart form with one file field `file` and any text fields (in any order),
 * writing the file to a temporary place in the workspace.
 */
export async function receiveUpload(ctx: AppContext, req: FastifyRequest): Promise<ReceivedUpload> {
  if (!req.isMultipart()) throw badRequest('上传需要 multipart 表单，文件字段名为 file');
  const dir = path.join(ctx.config.workspaceDir, 'tmp', 'uploads');
  fs.mkdirSync(dir, { recursive: true });
  const fields: Record<string, string> = {};
  let received: Omit<ReceivedUpload, 'fields'> | null = null;
  let partial: string | null = null;
  try {
    for await (const part of req.parts()) {
      if (part.type === 'file') {
        if (part.fieldname !== 'file' || received) {
          part.file.resume();
          continue;
        }
        const tmpPath = path.join(dir, crypto.randomUUID());
        partial = tmpPath;
        await pipeline(part.file, fs.createWriteStream(tmpPath));
        if (part.file.truncated) {
          fs.rmSync(tmpPath, { force: true });
          throw Object.assign(new Error('file too large'), { code: 'FST_REQ_FILE_TOO_LARGE' });
        }
        received = {
          tmpPath,
          fileName: cleanName(part.filename ?? '').trim() || 'upload',
          size: fs.statSync(tmpPath).size,
        };
      } else {
        fields[part.fieldname] = String(part.value ?? '');
      }
    }
  } catch (e) {
    if (partial) fs.rmSync(partial, { force: true });
    throw e;
  }
  if (!received) throw badRequest('没有收到文件（表单字段名应为 file）');
  if (received.size === 0) {
    fs.rmSync(received.tmpPath, { force: true });
    throw badRequest('文件是空的，请换一个文件再试');
  }
  return { ...received, fields };
}

export function discardUpload(u: ReceivedUpload): void {
  fs.rmSync(u.tmpPath, { force: true });
}

/**
 * The format of an upload of the given kind, read from its content; anything else (text,
 * markup, another kind) is refused and the upload discarded.
 */
export function requireFormat(u: ReceivedUpload, kind: MediaKind): MediaFormat {
  const format = detectFileFormats(u.tmpPath).find((f) => f.kind === kind);
  if (!format) {
    discardUpload(u);
    throw badRequest(KIND_REFUSAL[kind]);
  }
  return format;
}
