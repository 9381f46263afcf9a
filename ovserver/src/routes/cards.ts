import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { createCard, deleteCard, listCards, updateCard } from '../cards/service.js';
import { generateCardPhoto } from '../cards/photos.js';
import { listGenerationJobs } from '../generation/service.js';
import { ok } from '../http/envelope.js';
import { object, optional, pathParams, queryText, text, type ShapeTypes } from '../http/schema.js';

const idParams = pathParams('id');
// `images` is read by the card service, which also keeps the count within bounds.
const createBody = object({
  name: text('角色名称不能为空', { nonEmpty: true }),
  appearance: optional(text('外貌描述必须是文字')),
  voiceSourceId: optional(text('音源必须是文字')),
});
const updateBody = object({
  name: optional(text('角色名称不能为空', { nonEmpty: true })),
  appearance: optional(text('外貌描述必须是文字')),
  voiceSourceId: optional(text('音源必须是文字')),
});
const photoBody = object({ prompt: optional(text('prompt 必须是文字')) });
const jobsQuery = object({ batchId: optional(queryText('batchId')) });

export function register(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  app.get('/api/character-cards', async () => ok(listCards(ctx)));
  app.post('/api/character-cards', { schema: { body: createBody } }, async (req) => ok(createCard(ctx, req.body)));
  app.patch('/api/character-cards/:id', { schema: { params: idParams, body: updateBody } }, async (req) =>
    ok(updateCard(ctx, req.params.id, req.body)),
  );
  app.delete('/api/character-cards/:id', { schema: { params: idParams } }, async (req, reply) => {
    deleteCard(ctx, req.params.id);
    return reply.code(204).send();
  });
  app.post('/api/character-cards/:id/images/generate', { schema: { params: idParams, body: photoBody } }, async (req) =>
    ok(await generateCardPhoto(ctx, req.params.id, req.body.prompt?.trim() ?? '')),
  );

  app.get('/api/generation-jobs', { schema: { querystring: jobsQuery } }, async (req) => ok({ jobs: listGenerationJobs(ctx, req.query.batchId) }));
}
