import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { badRequest, notFound, ok, okJson } from '../http/envelope.js';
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
  planBatch,
  requireBatch,
  startBatch,
  updateAssetPlan,
  updateBatch,
  updateClip,
} from '../batches/service.js';
import { qcReport } from '../qc/service.js';
import { isRecord } from '../util.js';

type IdParams = { id: string };

function body(req: { body: unknown }): Record<string, unknown> {
  if (req.body === undefined || req.body === null) return {};
  if (!isRecord(req.body)) throw badRequest('请求体必须是 JSON 对象');
  return req.body;
}

function optionalJobIds(b: Record<string, unknown>): string[] | undefined {
  if (b.jobIds === undefined || b.jobIds === null) return undefined;
  if (!Array.isArray(b.jobIds) || b.jobIds.some((j) => typeof j !== 'string')) throw badRequest('jobIds 必须是分集 id 列表');
  return b.jobIds as string[];
}

function listOffset(query: Record<string, string | undefined>): number | undefined {
  if (query.offset === undefined) return undefined;
  const offset = query.offset === '' ? NaN : Number(query.offset);
  if (!Number.isInteger(offset) || offset < 0) throw badRequest('offset 必须是从 0 起的整数');
  return offset;
}

function confirmedIds(b: Record<string, unknown>): string[] | undefined {
  if (!('ids' in b)) return undefined;
  if (!Array.isArray(b.ids) || b.ids.some((id) => typeof id !== 'string')) throw badRequest('ids 必须是任务 id 列表');
  return b.ids as string[];
}

export function register(app: FastifyInstance, ctx: AppContext): void {
  // Newest first. With `pageSize`, one page of it: `page` counts from 1, and a page shorter
  // than the size is the last one; `offset` (from 0) starts it at that entry instead. Without
  // `pageSize`, every task from there.
  app.get('/api/batches', async (req, reply) => {
    const query = req.query as Record<string, string | undefined>;
    const size = Number(query.pageSize);
    const page = query.page === undefined ? 1 : Number(query.page);
    if (!Number.isInteger(page) || page < 1) throw badRequest('page 必须是从 1 起的整数');
    const offset = listOffset(query);
    if (offset !== undefined && query.page !== undefined) throw badRequest('page 与 offset 只能给一个');
    reply.type('application/json; charset=utf-8');
    return okJson(listBatchesJson(ctx, Number.isFinite(size) && size > 0 ? size : undefined, page, offset));
  });

  app.post('/api/batches', async (req) => {
    const b = body(req);
    if (typeof b.name !== 'string') throw badRequest('任务名称必须是文字');
    return ok(
      createBatch(ctx, {
        name: b.name,
        topic: typeof b.topic === 'string' ? b.topic : undefined,
        scriptText: typeof b.scriptText === 'string' ? b.scriptText : undefined,
        defaults: isRecord(b.defaults) ? b.defaults : undefined,
      }),
    );
  });

  // `ids`: the tasks the user confirmed; only those go, and `kept` counts the tasks made since.
  // Without it, every task.
  app.delete('/api/batches', async (req) => ok(deleteAllBatches(ctx, confirmedIds(body(req)))));

  // Static segments ("outputs", "clips") win over the :id parameter in the router.
  app.get('/api/batches/outputs', async () => ok(listOutputs(ctx)));

  app.get<{ Params: IdParams }>('/api/batches/:id', async (req) => ok(requireBatch(ctx, req.params.id)));
  app.patch<{ Params: IdParams }>('/api/batches/:id', async (req) => ok(updateBatch(ctx, req.params.id, body(req))));
  app.delete<{ Params: IdParams }>('/api/batches/:id', async (req, reply) => {
    deleteBatch(ctx, req.params.id);
    return reply.code(204).send();
  });

  app.get<{ Params: IdParams }>('/api/batches/:id/qc', async (req) => {
    requireBatch(ctx, req.params.id);
    return ok(qcReport(ctx, req.params.id));
  });
  app.get<{ Params: IdParams }>('/api/batches/:id/audit', async (req) => ok(auditBatch(ctx, req.params.id)));

  app.post<{ Params: IdParams }>('/api/batches/:id/plan', async (req) => {
    const b = body(req);
    return ok(planBatch(ctx, req.params.id, { force: b.force === true, jobIds: optionalJobIds(b) }));
  });
  app.post<{ Params: IdParams }>('/api/batches/:id/start', async (req) => ok(startBatch(ctx, req.params.id, { jobIds: optionalJobIds(body(req)) })));
  app.post<{ Params: IdParams }>('/api/batches/:id/cancel', async (req) => ok(cancelBatch(ctx, req.params.id)));
  app.post<{ Params: IdParams }>('/api/batches/:id/assemble', async (req) => ok(assembleBatch(ctx, req.params.id)));

  app.patch<{ Params: IdParams }>('/api/batches/:id/asset-plan', async (req) => ok(updateAssetPlan(ctx, req.params.id, body(req))));
  app.post<{ Params: IdParams & { need: string } }>('/api/batches/:id/asset-plan/gen/:need', async (req) => {
    const b = body(req);
    return ok({ batch: generateNeedAsset(ctx, req.params.id, req.params.need, b.kind) });
  });
  app.post<{ Params: IdParams & { cardId: string } }>('/api/batches/:id/cast-refs/:cardId', async (req) =>
    ok(generateCastRef(ctx, req.params.id, req.params.cardId)),
  );

  app.post('/api/batches/clips/rewrite', async (req) => ok(rewriteClips(ctx, body(req))));
  app.patch<{ Params: { clipId: string } }>('/api/batches/clips/:clipId', async (req) => ok(updateClip(ctx, req.params.clipId, body(req))));
  app.post<{ Params: { clipId: string; step: string } }>('/api/batches/clips/:clipId/:step', async (req) => {
    const { clipId, step } = req.params;
    if (step === 'image') return ok(regenerateClipImage(ctx, clipId));
    if (step === 'video') return ok(regenerateClipVideo(ctx, clipId));
    if (step === 'voice') return ok(regenerateClipVoice(ctx, clipId));
    throw notFound('操作');
  });
}
