import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { createCard, deleteCard, listCards, updateCard } from '../cards/service.js';
import { generateCardPhoto } from '../cards/photos.js';
import { listGenerationJobs } from '../generation/service.js';
import { badRequest, ok } from '../http/envelope.js';
import { isRecord } from '../util.js';

function body(req: { body: unknown }): Record<string, unknown> {
  if (req.body === undefined || req.body === null) return {};
  if (!isRecord(req.body)) throw badRequest('请求体必须是 JSON 对象');
  return req.body;
}

export function register(app: FastifyInstance, ctx: AppContext): void {
  app.get('/api/character-cards', async () => ok(listCards(ctx)));
  app.post('/api/character-cards', async (req) => ok(createCard(ctx, body(req))));
  app.patch<{ Params: { id: string } }>('/api/character-cards/:id', async (req) => ok(updateCard(ctx, req.params.id, body(req))));
  app.delete<{ Params: { id: string } }>('/api/character-cards/:id', async (req, reply) => {
    deleteCard(ctx, req.params.id);
    return reply.code(204).send();
  });
  app.post<{ Params: { id: string } }>('/api/character-cards/:id/images/generate', async (req) => {
    const b = body(req);
    if (b.prompt !== undefined && typeof b.prompt !== 'string') throw badRequest('prompt 必须是文字');
    return ok(await generateCardPhoto(ctx, req.params.id, (b.prompt as string | undefined)?.trim() ?? ''));
  });

  app.get('/api/generation-jobs', async (req) => {
    const batchId = (req.query as Record<string, string | undefined>).batchId;
    return ok({ jobs: listGenerationJobs(ctx, batchId) });
  });
}
