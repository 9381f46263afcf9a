import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { badRequest, notFound, ok, okJsonList } from '../http/envelope.js';
import { anyText, bool, choice, list, number, object, objectOf, optional, orNull, pathParams, queryWhole, record, recordOf, text, type ShapeTypes } from '../http/schema.js';
import {
  assembleBatch,
  auditBatch,
  generateCastRef,
  generateNeedAsset,
  listOutputs,
  regenerateClipImage,
  regenerateClipVideo,
  regenerateClipVoice,
  rewriteClips,
} from '../batches/actions.js';
import {
  cancelBatch,
  createBatch,
  deleteAllBatches,
  deleteBatch,
  listBatchesJson,
  LIST_VIEWS,
  MAX_BATCH_PAGE,
  planBatch,
  requireBatch,
  startBatch,
  updateAssetPlan,
  updateBatch,
  updateClip,
  VISUAL_MODES,
} from '../batches/service.js';
import { qcReport } from '../qc/service.js';
import { CAMERA_MOVES, LIBRARY_ASSET_TYPES } from '../types.js';

const idParams = pathParams('id');
const needParams = pathParams('id', 'need');
const castParams = pathParams('id', 'cardId');
const clipParams = pathParams('clipId');
const stepParams = pathParams('clipId', 'step');

const jobIds = optional(orNull(list(anyText, 'jobIds 必须是分集 id 列表')));

const listQuery = object({
  page: optional(queryWhole('page')),
  pageSize: optional(queryWhole('pageSize', MAX_BATCH_PAGE)),
  offset: optional(queryWhole('offset', Number.MAX_SAFE_INTEGER, 0)),
  view: optional(choice(LIST_VIEWS, 'view 只能是 card')),
});
// the tasks the user confirmed; without them, every task
const clearBody = object({ ids: optional(list(anyText, 'ids 必须是任务 id 列表')) });
const createBody = object({
  name: text('任务名称必须是文字'),
  topic: optional(text('topic 必须是文字')),
  scriptText: optional(text('scriptText 必须是文字')),
  defaults: optional(record('defaults 必须是对象')),
});
const updateBody = object({
  name: optional(text('任务名称必须是文字')),
  topic: optional(orNull(text('topic 必须是文字'))),
  scriptText: optional(orNull(text('scriptText 必须是文字'))),
  defaults: optional(record('defaults 必须是对象')),
});
const planBody = object({ force: optional(bool('force 必须是 true 或 false')), jobIds });
const startBody = object({ jobIds });
const assetPlanBody = object({
  cast: optional(recordOf(anyText, 'cast 必须是 需求名 → 角色卡 id 的映射')),
  bound: optional(recordOf(list(anyText, ''), 'bound 必须是 需求名 → 素材 id 列表 的映射')),
  needs: optional(record('needs 格式不正确')),
});
const needAssetBody = object({ kind: optional(choice(LIBRARY_ASSET_TYPES, '素材类型不正确')) });
const rewriteBody = object({
  jobId: text('缺少分集 jobId', { nonEmpty: true }),
  clipIds: list(anyText, 'clipIds 必须是镜头 id 列表', { nonEmpty: true }),
});
const clipBody = object({
  text: optional(text('镜头文案必须是文字')),
  motion: optional(choice(CAMERA_MOVES, '运镜方式不正确')),
  durationMs: optional(number('镜头时长需在 0.5–60 秒之间', { min: 500, max: 60_000 })),
  visualMode: optional(choice(VISUAL_MODES, '画面模式不正确')),
  data: optional(record('data 必须是对象')),
  // the values the edit began from: a save over a change made since is refused (409)
  base: optional(
    objectOf({ text: optional(anyText), data: optional(recordOf(anyText, '')) }, 'base 必须是编辑开始时的文字'),
  ),
});

export function register(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  // Newest first. With `pageSize`, one page of it: `page` counts from 1, and a page shorter
  // than the size is the last one; `offset` (from 0) starts it at that entry instead. Without
  // `pageSize`, every task from there. `view=card`: each entry is what a list's card reads of
  // the task; without it, the whole task.
  app.get('/api/batches', { schema: { querystring: listQuery } }, async (req, reply) => {
    const { page, pageSize, offset, view } = req.query;
    if (offset !== undefined && page !== undefined) throw badRequest('page 与 offset 只能给一个');
    reply.type('application/json; charset=utf-8');
    return okJsonList(listBatchesJson(ctx, pageSize, page ?? 1, offset, view));
  });

  app.post('/api/batches', { schema: { body: createBody } }, async (req) => {
    const b = req.body;
    return ok(createBatch(ctx, { name: b.name, topic: b.topic, scriptText: b.scriptText, defaults: b.defaults }));
  });

  // `ids`: the tasks the user confirmed; only those go, and `kept` counts the tasks made since.
  // Without it, every task.
  app.delete('/api/batches', { schema: { body: clearBody } }, async (req) => ok(deleteAllBatches(ctx, req.body.ids)));

  // Static segments ("outputs", "clips") win over the :id parameter in the router.
  app.get('/api/batches/outputs', async () => ok(listOutputs(ctx)));

  app.get('/api/batches/:id', { schema: { params: idParams } }, async (req) => ok(requireBatch(ctx, req.params.id)));
  app.patch('/api/batches/:id', { schema: { params: idParams, body: updateBody } }, async (req) =>
    ok(updateBatch(ctx, req.params.id, req.body)),
  );
  app.delete('/api/batches/:id', { schema: { params: idParams } }, async (req, reply) => {
    deleteBatch(ctx, req.params.id);
    return reply.code(204).send();
  });

  app.get('/api/batches/:id/qc', { schema: { params: idParams } }, async (req) => {
    requireBatch(ctx, req.params.id);
    return ok(qcReport(ctx, req.params.id));
  });
  app.get('/api/batches/:id/audit', { schema: { params: idParams } }, async (req) => ok(auditBatch(ctx, req.params.id)));

  app.post('/api/batches/:id/plan', { schema: { params: idParams, body: planBody } }, async (req) =>
    ok(planBatch(ctx, req.params.id, { force: req.body.force === true, jobIds: req.body.jobIds ?? undefined })),
  );
  app.post('/api/batches/:id/start', { schema: { params: idParams, body: startBody } }, async (req) =>
    ok(startBatch(ctx, req.params.id, { jobIds: req.body.jobIds ?? undefined })),
  );
  app.post('/api/batches/:id/cancel', { schema: { params: idParams } }, async (req) => ok(cancelBatch(ctx, req.params.id)));
  app.post('/api/batches/:id/assemble', { schema: { params: idParams } }, async (req) => ok(assembleBatch(ctx, req.params.id)));

  app.patch('/api/batches/:id/asset-plan', { schema: { params: idParams, body: assetPlanBody } }, async (req) =>
    ok(updateAssetPlan(ctx, req.params.id, req.body)),
  );
  app.post('/api/batches/:id/asset-plan/gen/:need',
    { schema: { params: needParams, body: needAssetBody } },
    async (req) => ok({ batch: generateNeedAsset(ctx, req.params.id, req.params.need, req.body.kind) }),
  );
  app.post('/api/batches/:id/cast-refs/:cardId', { schema: { params: castParams } }, async (req) =>
    ok(generateCastRef(ctx, req.params.id, req.params.cardId)),
  );

  app.post('/api/batches/clips/rewrite', { schema: { body: rewriteBody } }, async (req) => ok(rewriteClips(ctx, req.body)));
  app.patch('/api/batches/clips/:clipId', { schema: { params: clipParams, body: clipBody } }, async (req) =>
    ok(updateClip(ctx, req.params.clipId, req.body)),
  );
  app.post('/api/batches/clips/:clipId/:step', { schema: { params: stepParams } }, async (req) => {
    const { clipId, step } = req.params;
    if (step === 'image') return ok(regenerateClipImage(ctx, clipId));
    if (step === 'video') return ok(regenerateClipVideo(ctx, clipId));
    if (step === 'voice') return ok(regenerateClipVoice(ctx, clipId));
    throw notFound('操作');
  });
}
