import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { badRequest, ok } from '../http/envelope.js';
import { receiveUpload, requireFormat } from '../http/upload.js';
import { createVoiceSource, deleteVoiceSource, listVoiceSources, updateVoiceSource } from '../voices/service.js';
import { listTtsModels, voiceList, voiceSample } from '../voices/tts.js';
import { cleanName, isRecord } from '../util.js';

export function register(app: FastifyInstance, ctx: AppContext): void {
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

  app.patch<{ Params: { id: string } }>('/api/voice-sources/:id', async (req) => {
    const b = req.body ?? {};
    if (!isRecord(b)) throw badRequest('请求体必须是 JSON 对象');
    return ok(updateVoiceSource(ctx, req.params.id, b));
  });
  app.delete<{ Params: { id: string } }>('/api/voice-sources/:id', async (req, reply) => {
    deleteVoiceSource(ctx, req.params.id);
    return reply.code(204).send();
  });

  app.get('/api/audio/tts-models', async () => ok(listTtsModels()));
  app.get('/api/audio/voices', async (req) => ok(voiceList(ctx, (req.query as Record<string, string | undefined>).model || undefined)));
  app.post('/api/audio/voice-sample', async (req) => {
    const b = req.body ?? {};
    if (!isRecord(b)) throw badRequest('请求体必须是 JSON 对象');
    return ok(await voiceSample(ctx, b));
  });
}
