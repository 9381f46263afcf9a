import fs from 'node:fs';
import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { fail } from '../http/envelope.js';
import { object, text, type ShapeTypes } from '../http/schema.js';
import { mimeTypeOf, resolveReadable } from '../paths.js';

/** Parses a single "bytes=a-b" range; null when absent or not a single range we serve. */
export function parseRange(header: string | undefined, size: number): { start: number; end: number } | 'unsatisfiable' | null {
  if (!header) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m) return null; // several ranges or another unit: send the whole file
  const [, a, b] = m;
  if (a === '' && b === '') return null;
  let start: number;
  let end: number;
  if (a === '') {
    const suffix = Number(b);
    if (suffix === 0) return 'unsatisfiable';
    start = Math.max(0, size - suffix);
    end = size - 1;
  } else {
    start = Number(a);
    end = b === '' ? size - 1 : Math.min(Number(b), size - 1);
  }
  if (start >= size || start > end) return 'unsatisfiable';
  return { start, end };
}

// Larger reads than the 64 KiB default: several times the throughput on big videos.
const STREAM_CHUNK = 1024 * 1024;

// `mk`, the media key, is checked with the token before this.
const mediaQuery = object({ path: text('缺少 path 参数', { nonEmpty: true }) });

export function register(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  app.get('/api/media', { schema: { querystring: mediaQuery } }, async (req, reply) => {
    const resolved = resolveReadable(ctx.config, req.query.path);
    if (!resolved.ok) {
      if (resolved.reason === 'missing') return reply.code(404).send(fail('文件不存在', 404));
      return reply.code(403).send(fail('只能访问工作区内的文件', 403));
    }
    let stat: fs.Stats;
    try {
      stat = fs.statSync(resolved.abs);
    } catch {
      return reply.code(404).send(fail('文件不存在', 404));
    }
    if (!stat.isFile()) return reply.code(404).send(fail('文件不存在', 404));
    reply.header('Accept-Ranges', 'bytes');
    const range = parseRange(req.headers.range, stat.size);
    if (range === 'unsatisfiable') {
      reply.header('Content-Range', `bytes */${stat.size}`);
      return reply.code(416).send(fail('请求的范围超出文件大小', 416));
    }
    reply.header('Content-Type', mimeTypeOf(resolved.abs));
    reply.header('Cache-Control', 'private, no-cache');
    // A media file opened as a page of its own runs nothing and reaches nothing.
    reply.header('Content-Security-Policy', "default-src 'none'; sandbox");
    if (range) {
      reply.code(206);
      reply.header('Content-Range', `bytes ${range.start}-${range.end}/${stat.size}`);
      reply.header('Content-Length', String(range.end - range.start + 1));
      return reply.send(fs.createReadStream(resolved.abs, { start: range.start, end: range.end, highWaterMark: STREAM_CHUNK }));
    }
    reply.header('Content-Length', String(stat.size));
    return reply.send(fs.createReadStream(resolved.abs, { highWaterMark: STREAM_CHUNK }));
  });
}
