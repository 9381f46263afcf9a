import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { badRequest, ok } from '../http/envelope.js';
import { bool, choice, number, object, optional, orNull, pathParams, text, type ShapeTypes } from '../http/schema.js';
import {
  addMemory,
  bindSync,
  deleteMemory,
  MEMORY_CATEGORIES,
  memoryBlock,
  memoryOverview,
  pullSync,
  pushSync,
  unbindSync,
  updateMemory,
} from '../memory/service.js';

const keyParams = pathParams('key');
const addBody = object({
  key: text('键和值都要填'),
  value: text('键和值都要填'),
  category: optional(orNull(choice(MEMORY_CATEGORIES, '记忆分类不正确'))),
  note: optional(text('说明必须是文字')),
  weight: optional(number('权重必须是数字')),
});
const updateBody = object({
  value: optional(text('值不能为空', { nonEmpty: true })),
  note: optional(text('说明必须是文字')),
  category: optional(choice(MEMORY_CATEGORIES, '记忆分类不正确')),
});
const bindBody = object({
  email: optional(text('请输入正确的邮箱或手机号')),
  password: optional(text('同步密码至少 6 位')),
});
const unbindBody = object({ deleteRemote: optional(bool('deleteRemote 必须是 true 或 false')) });

export function register(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  app.get('/api/memory', async () => ok(memoryOverview(ctx)));
  app.post('/api/memory', { schema: { body: addBody } }, async (req) => ok(addMemory(ctx, req.body)));
  app.get('/api/memory/preview', async () => ok(memoryBlock(ctx)));
  app.post('/api/memory/sync/bind', { schema: { body: bindBody } }, async (req) => ok(bindSync(ctx, req.body)));
  app.post('/api/memory/sync/unbind', { schema: { body: unbindBody } }, async (req, reply) => {
    if (req.body.deleteRemote === true) throw badRequest('不支持删除云端数据，请联系我们处理');
    unbindSync(ctx);
    return reply.code(204).send();
  });
  app.post('/api/memory/sync/pull', async () => ok(pullSync(ctx)));
  app.post('/api/memory/sync/push', async () => ok(pushSync(ctx)));
  // Keys may hold "/" or "#": the page sends them URL-encoded in one segment.
  app.patch('/api/memory/:key', { schema: { params: keyParams, body: updateBody } }, async (req, reply) => {
    updateMemory(ctx, req.params.key, req.body);
    return reply.code(204).send();
  });
  app.delete('/api/memory/:key', { schema: { params: keyParams } }, async (req, reply) => {
    deleteMemory(ctx, req.params.key);
    return reply.code(204).send();
  });
}
