import type { FastifyError, FastifyInstance, FastifyReply, FastifyRequest } from 'fastify';
import type { AppContext } from '../context.js';
import { ApiError, badRequest, ok } from '../http/envelope.js';
import { runConsoleDirector } from './console-director.js';
import { createImageSaver } from './save.js';
import { createAgentServices } from './services.js';
import { streamChat } from './stream.js';
import { runStudioDirector } from './studio-director.js';
import { fetchVideo } from './videofetch.js';

// The agent endpoints: the console's production director and the image studio stream
// UI messages; the rest are plain JSON calls around them.

const RESOLUTIONS = new Set(['480p', '768p', '1080p']);
const ASPECT_RATIOS = new Set(['9:16', '16:9', '1:1', '4:3']);

/** The stream endpoints answer failures as plain text: the chat shows the body as it is. */
function plainTextErrors(err: FastifyError | ApiError, _req: FastifyRequest, reply: FastifyReply) {
  const status = err instanceof ApiError ? err.status : err.statusCode && err.statusCode >= 400 ? err.statusCode : 500;
  reply.code(status).type('text/plain; charset=utf-8').send(err.message || '智能体服务出错了');
}

function numberField(body: Record<string, unknown>, key: string, fallback: number, min: number, max: number): number {
  const v = body[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw badRequest(`${key} 必须是数字`);
  return Math.min(max, Math.max(min, v));
}

function textField(body: Record<string, unknown>, key: string, fallback: string, allowed?: Set<string>): string {
  const v = body[key];
  if (v === undefined || v === null || v === '') return fallback;
  if (typeof v !== 'string' || (allowed && !allowed.has(v))) throw badRequest(`${key} 的取值不正确`);
  return v;
}

export function registerAgentRoutes(app: FastifyInstance, ctx: AppContext): void {
  const services = createAgentServices(ctx);
  const saver = createImageSaver(ctx);

  app.post('/api/agent/chat', { errorHandler: plainTextErrors }, async (req, reply) =>
    streamChat(ctx, 'console', req, reply, (turn, request) => runConsoleDirector(turn, request, services)),
  );

  app.post('/api/agent/image-chat', { errorHandler: plainTextErrors }, async (req, reply) =>
    streamChat(ctx, 'studio', req, reply, (turn, request) => runStudioDirector(turn, request, services, saver)),
  );

  app.post('/api/agent/estimate-cost', async (req) => {
    const body = (req.body && typeof req.body === 'object' ? req.body : {}) as Record<string, unknown>;
    return ok(
      services.estimate({
        topicCount: Math.floor(numberField(body, 'topicCount', 1, 1, 100)),
        secondsPerTopic: numberField(body, 'secondsPerTopic', 30, 10, 3600),
        visualMode: textField(body, 'visualMode', 'image_motion', new Set(['image_motion', 'i2v', 't2v'])),
        resolution: textField(body, 'resolution', '1080p', RESOLUTIONS),
        aspectRatio: textField(body, 'aspectRatio', '9:16', ASPECT_RATIOS),
        realVideoRatio: numberField(body, 'realVideoRatio', 0, 0, 1),
      }),
    );
  });

  app.post('/api/agent/image-chat/save', async (req) => {
    const body = (req.body && typeof req.body === 'object' ? req.body : {}) as Record<string, unknown>;
    if (body.kind === 'asset') {
      const { existed, asset } = saver.saveAsset({
        imagePath: body.imagePath as string,
        assetType: body.assetType as string,
        name: body.name as string,
      });
      return ok({ existed, asset });
    }
    if (body.kind === 'character') {
      const { existed, card } = saver.saveCharacter({
        imagePath: body.imagePath as string,
        name: body.name as string,
        appearance: body.appearance as string,
      });
      return ok({ existed, card });
    }
    throw badRequest('kind 只能是 asset 或 character');
  });

  app.post('/api/videofetch', async (req) => ok(await fetchVideo(ctx, req.body)));
}
