import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { badRequest, ok } from '../http/envelope.js';
import { cacheInfo, openFolder, outputDir, outputInfo, purgeCache, setCacheDir, setOutputDir, subdirPath } from '../cache/service.js';
import { readPolicy } from '../policy.js';
import { allRecipes } from '../settings/recipes.js';
import { getSettings, PROMPT_MODULES, putSettings } from '../settings/service.js';
import { isRecord } from '../util.js';

function body(req: { body: unknown }): Record<string, unknown> {
  if (req.body === undefined || req.body === null) return {};
  if (!isRecord(req.body)) throw badRequest('请求体必须是 JSON 对象');
  return req.body;
}

export function register(app: FastifyInstance, ctx: AppContext): void {
  app.get('/api/app/policy', async () => ok(readPolicy(ctx)));

  // The recipe list holds the built-in forms too, so every page finds them.
  app.get('/api/settings', async () => ({ code: 0, message: 'ok', data: { ...getSettings(ctx), recipes: allRecipes(ctx) } }));
  app.put('/api/settings', async (req, reply) => {
    const b = body(req);
    if (Array.isArray(b.recipes)) b.recipes = b.recipes.filter((r) => !(isRecord(r) && r.builtin === true));
    putSettings(ctx, b);
    return reply.code(204).send();
  });
  app.get('/api/settings/prompt-modules', async () => ok(PROMPT_MODULES));
  app.get('/api/settings/recipes', async () => ok(allRecipes(ctx)));

  app.get('/api/cache/dir', async () => ok(cacheInfo(ctx)));
  app.put('/api/cache/dir', async (req) => ok(setCacheDir(ctx, body(req).dir)));
  app.get('/api/cache/output-dir', async () => ok(outputInfo(ctx)));
  app.put('/api/cache/output-dir', async (req) => ok(setOutputDir(ctx, body(req).dir)));
  app.post('/api/cache/dir/open', async (req, reply) => {
    await openFolder(subdirPath(ctx, body(req).key));
    return reply.code(204).send();
  });
  app.post('/api/cache/output-dir/open', async (_req, reply) => {
    await openFolder(outputDir(ctx));
    return reply.code(204).send();
  });
  app.post('/api/cache/purge', async (req) => ok(purgeCache(ctx, body(req).scope)));
}
