import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { badRequest, ok } from '../http/envelope.js';
import {
  addMemory,
  bindSync,
  deleteMemory,
  memoryBlock,
  memoryOverview,
  pullSync,
  pushSync,
  unbindSync,
  updateMemory,
} from '../memory/service.js';
import { isRecord } from '../util.js';

function body(req: { body: unknown }): Record<string, unknown> {
  if (req.body === undefined || req.body === null) return {};
  if (!isRecord(req.body)) throw badRequest('请求体必须是 JSON 对象');
  return req.body;
}

export function register(app: FastifyInstance, ctx: AppContext): void {
  app.get('/api/memory', async () => ok(memoryOverview(ctx)));
  app.post('/api/memory', async (req) => ok(addMemory(ctx, body(req))));
  app.get('/api/memory/preview', async () => ok(memoryBlock(ctx)));
  app.post('/api/memory/sync/bind', async (req) => ok(bindSync(ctx, body(req))));
  app.post('/api/memory/sync/unbind', async (req, reply) => {
    const b = body(req);
    if (b.deleteRemote === true) throw badRequest('不支持删除云端数据，请联系我们处理');
    unbindSync(ctx);
    return reply.code(204).send();
  });
  app.post('/api/memory/sync/pull', async () => ok(pullSync(ctx)));
  app.post('/api/memory/sync/push', async () => ok(pushSync(ctx)));
  // Keys may hold "/" or "#": the page sends them URL-encoded in one segment.
  app.patch<{ Params: { key: string } }>('/api/memory/:key', async (req, reply) => {
    updateMemory(ctx, req.params.key, body(req));
    return reply.code(204).send();
  });
  app.delete<{ Params: { key: string } }>('/api/memory/:key', async (req, reply) => {
    deleteMemory(ctx, req.params.key);
    return reply.code(204).send();
  });
}
