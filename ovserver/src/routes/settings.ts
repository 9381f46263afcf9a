import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { ok } from '../http/envelope.js';
import { list, object, optional, orNull, record, text, type ShapeTypes } from '../http/schema.js';
import { cacheInfo, openFolder, outputDir, outputInfo, purgeCache, setCacheDir, setOutputDir, subdirPath } from '../cache/service.js';
import { readPolicy } from '../policy.js';
import { allRecipes } from '../settings/recipes.js';
import { getSettings, PROMPT_MODULES, putSettings } from '../settings/service.js';

// What lies inside `prompts` and `tts` is checked key by key by the settings service.
const settingsBody = object({
  recipes: optional(list(record('形态配方需要 id 和名称'), 'recipes 必须是列表')),
  prompts: optional(record('prompts 必须是对象')),
  tts: optional(record('tts 必须是对象')),
});
const dirBody = object({ dir: text('目录必须是文字') });
const openBody = object({ key: optional(orNull(text('缓存分类不存在'))) });
const purgeBody = object({ scope: optional(text('要清理的缓存分类不存在')) });

export function register(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  app.get('/api/app/policy', async () => ok(readPolicy(ctx)));

  // The recipe list holds the built-in forms too, so every page finds them.
  app.get('/api/settings', async () => ({ code: 0, message: 'ok', data: { ...getSettings(ctx), recipes: allRecipes(ctx) } }));
  app.put('/api/settings', { schema: { body: settingsBody } }, async (req, reply) => {
    const b = req.body;
    putSettings(ctx, b.recipes ? { ...b, recipes: b.recipes.filter((r) => r.builtin !== true) } : b);
    return reply.code(204).send();
  });
  app.get('/api/settings/prompt-modules', async () => ok(PROMPT_MODULES));
  app.get('/api/settings/recipes', async () => ok(allRecipes(ctx)));

  app.get('/api/cache/dir', async () => ok(cacheInfo(ctx)));
  app.put('/api/cache/dir', { schema: { body: dirBody } }, async (req) => ok(setCacheDir(ctx, req.body.dir)));
  app.get('/api/cache/output-dir', async () => ok(outputInfo(ctx)));
  app.put('/api/cache/output-dir', { schema: { body: dirBody } }, async (req) => ok(setOutputDir(ctx, req.body.dir)));
  app.post('/api/cache/dir/open', { schema: { body: openBody } }, async (req, reply) => {
    await openFolder(subdirPath(ctx, req.body.key));
    return reply.code(204).send();
  });
  app.post('/api/cache/output-dir/open', async (_req, reply) => {
    await openFolder(outputDir(ctx));
    return reply.code(204).send();
  });
  app.post('/api/cache/purge', { schema: { body: purgeBody } }, async (req) => ok(purgeCache(ctx, req.body.scope)));
}
