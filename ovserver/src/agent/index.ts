import type { FastifyError, FastifyInstance, FastifyReply, FastifyRequest } from 'fastify';
import type { AppContext } from '../context.js';
import { VISUAL_MODES } from '../batches/service.js';
import { ApiError, ok } from '../http/envelope.js';
import { choice, number, object, optional, orNull, text, type ShapeTypes } from '../http/schema.js';
import { runConsoleDirector } from './console-director.js';
import { createImageSaver } from './save.js';
import { createAgentServices } from './services.js';
import { AGENT_FAILURE_TEXT, streamChat } from './stream.js';
import { runStudioDirector } from './studio-director.js';
import { fetchVideo } from './videofetch.js';

// The agent endpoints: the console's production director and the image studio stream
// UI messages; the rest are plain JSON calls around them.

const RESOLUTIONS = ['480p', '768p', '1080p'] as const;
const ASPECT_RATIOS = ['9:16', '16:9', '1:1', '4:3'] as const;

/** A choice of the estimate; empty means the default. */
const estimateChoice = <const V extends string>(key: string, values: readonly V[]) => optional(orNull(choice(['', ...values], `${key} 的取值不正确`)));
const estimateNumber = (key: string) => optional(orNull(number(`${key} 必须是数字`)));

const estimateBody = object({
  topicCount: estimateNumber('topicCount'),
  secondsPerTopic: estimateNumber('secondsPerTopic'),
  visualMode: estimateChoice('visualMode', VISUAL_MODES),
  resolution: estimateChoice('resolution', RESOLUTIONS),
  aspectRatio: estimateChoice('aspectRatio', ASPECT_RATIOS),
  realVideoRatio: estimateNumber('realVideoRatio'),
});

const imageSaveBody = object({
  kind: choice(['asset', 'character'], 'kind 只能是 asset 或 character'),
  imagePath: text('缺少图片路径', { nonEmpty: true }),
  assetType: optional(orNull(text('素材类型不正确'))),
  name: optional(orNull(text('名称必须是文字'))),
  appearance: optional(orNull(text('外貌描述必须是文字'))),
});

const clamp = (v: number | null | undefined, fallback: number, min: number, max: number) => (v == null ? fallback : Math.min(max, Math.max(min, v)));

/** The stream endpoints answer failures as plain text: the chat shows the body as it is. */
function plainTextErrors(ctx: AppContext) {
  return (err: FastifyError | ApiError, req: FastifyRequest, reply: FastifyReply) => {
    const status = err instanceof ApiError ? err.status : err.statusCode && err.statusCode >= 400 ? err.statusCode : 500;
    if (status < 500 || err instanceof ApiError) return reply.code(status).type('text/plain; charset=utf-8').send(err.message);
    ctx.log(`error on ${req.method} ${req.routeOptions.url}: ${err.message}`);
    return reply.code(status).type('text/plain; charset=utf-8').send(AGENT_FAILURE_TEXT);
  };
}

export function registerAgentRoutes(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  const services = createAgentServices(ctx);
  const saver = createImageSaver(ctx);

  app.post('/api/agent/chat', { errorHandler: plainTextErrors(ctx) }, async (req, reply) =>
    streamChat(ctx, 'console', req, reply, (turn, request) => runConsoleDirector(turn, request, services)),
  );

  app.post('/api/agent/image-chat', { errorHandler: plainTextErrors(ctx) }, async (req, reply) =>
    streamChat(ctx, 'studio', req, reply, (turn, request) => runStudioDirector(turn, request, services, saver)),
  );

  app.post('/api/agent/estimate-cost', { schema: { body: estimateBody } }, async (req) => {
    const b = req.body;
    return ok(
      services.estimate({
        topicCount: Math.floor(clamp(b.topicCount, 1, 1, 100)),
        secondsPerTopic: clamp(b.secondsPerTopic, 30, 10, 3600),
        visualMode: b.visualMode || 'image_motion',
        resolution: b.resolution || '1080p',
        aspectRatio: b.aspectRatio || '9:16',
        realVideoRatio: clamp(b.realVideoRatio, 0, 0, 1),
      }),
    );
  });

  app.post('/api/agent/image-chat/save', { schema: { body: imageSaveBody } }, async (req) => {
    const b = req.body;
    if (b.kind === 'asset') {
      const { existed, asset } = saver.saveAsset({ imagePath: b.imagePath, assetType: b.assetType ?? '', name: b.name ?? '' });
      return ok({ existed, asset });
    }
    const { existed, card } = saver.saveCharacter({ imagePath: b.imagePath, name: b.name ?? '', appearance: b.appearance ?? '' });
    return ok({ existed, card });
  });

  app.post('/api/videofetch', async (req) => ok(await fetchVideo(ctx, req.body)));
}
