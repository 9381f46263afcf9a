import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { ok } from '../http/envelope.js';
import { object, optional, orNull, pathParams, queryText, text, type ShapeTypes } from '../http/schema.js';
import { receiveUpload, requireFormat } from '../http/upload.js';
import { createVoiceSource, deleteVoiceSource, listVoiceSources, updateVoiceSource } from '../voices/service.js';
import { listTtsModels, voiceList, voiceSample } from '../voices/tts.js';
import { cleanName } from '../util.js';

const idParams = pathParams('id');
// A patch without `remark` clears it.
const patchBody = object({
  name: optional(text('音源名称不能为空', { nonEmpty: true })),
  remark: optional(text('备注必须是文字')),
});
const voicesQuery = object({ model: optional(queryText('model')) });
const sampleBody = object({
  voiceId: text('缺少 voiceId', { nonEmpty: true }),
  model: optional(text('model 必须是文字')),
  dialect: optional(orNull(text('口音必须是文字'))),
});

export function register(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  app.get('/api/voice-sources', async () => ok(listVoiceSources(ctx)));

  app.post('/api/voice-sources/upload', async (req) => {
    const u = await receiveUpload(ctx, req);
    const format = requireFormat(u, 'audio');
    const { source, hint } = await createVoiceSource(ctx, {
      tmpPath: u.tmpPath,
      fileName: u.fileName,
      ext: format.ext,
      // Kept as sent: the page trims recordings' names but not file names.
      name: cleanName(u.fields.name ?? ''),
    });
    return ok({ ...source, ...(hint ? { hint } : {}) });
  });

  app.patch('/api/voice-sources/:id', { schema: { params: idParams, body: patchBody } }, async (req) =>
    ok(updateVoiceSource(ctx, req.params.id, req.body)),
  );
  app.delete('/api/voice-sources/:id', { schema: { params: idParams } }, async (req, reply) => {
    deleteVoiceSource(ctx, req.params.id);
    return reply.code(204).send();
  });

  app.get('/api/audio/tts-models', async () => ok(listTtsModels()));
  app.get('/api/audio/voices', { schema: { querystring: voicesQuery } }, async (req) => ok(voiceList(ctx, req.query.model || undefined)));
  app.post('/api/audio/voice-sample', { schema: { body: sampleBody } }, async (req) => ok(await voiceSample(ctx, req.body)));
}
