import fs from 'node:fs';
import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { createAssetFromFile, deleteAsset, getAsset, isAssetType, listAssets, updateAsset } from '../assets/service.js';
import { badRequest, notFound, ok } from '../http/envelope.js';
import { receiveUpload, requireFormat } from '../http/upload.js';
import { ensureParent, workspaceAbs } from '../paths.js';
import type { AssetType } from '../types.js';
import { cleanName, isRecord, newId } from '../util.js';

const KIND_OF_TYPE: Record<AssetType, 'image' | 'video' | 'audio'> = {
  character: 'image',
  outfit: 'image',
  scene: 'image',
  prop: 'image',
  style: 'image',
  video: 'video',
  bgm: 'audio',
};

export function register(app: FastifyInstance, ctx: AppContext): void {
  app.get('/api/assets', async (req) => {
    const q = req.query as Record<string, string | undefined>;
    if (q.type !== undefined && q.type !== '' && !isAssetType(q.type)) throw badRequest('素材类型不正确');
    const size = Number(q.pageSize);
    return ok(listAssets(ctx, q.type ? (q.type as AssetType) : undefined, Number.isFinite(size) && size > 0 ? size : 100));
  });

  app.post('/api/assets/upload', async (req) => {
    const q = req.query as Record<string, string | undefined>;
    if (!isAssetType(q.type)) throw badRequest('请指定正确的素材类型');
    const type = q.type as AssetType;
    const u = await receiveUpload(ctx, req);
    const format = requireFormat(u, KIND_OF_TYPE[type]);
    const name = cleanName(q.name ?? u.fields.name ?? '').trim() || u.fileName.replace(/\.[^.]*$/, '');
    return ok(createAssetFromFile(ctx, { type, name, mimeType: format.mimeType, ext: format.ext, srcPath: u.tmpPath, move: true }));
  });

  // A reference image for the image studio: stored, but not a library entry.
  app.post('/api/assets/upload-reference', async (req) => {
    const u = await receiveUpload(ctx, req);
    const format = requireFormat(u, 'image');
    const rel = `references/${newId('ref')}${format.ext}`;
    const abs = workspaceAbs(ctx.config, rel);
    ensureParent(abs);
    fs.renameSync(u.tmpPath, abs);
    return ok({ path: rel });
  });

  app.get<{ Params: { id: string } }>('/api/assets/:id', async (req) => {
    const a = getAsset(ctx, req.params.id);
    if (!a) throw notFound('素材');
    return ok(a);
  });
  app.patch<{ Params: { id: string } }>('/api/assets/:id', async (req) => {
    if (!isRecord(req.body)) throw badRequest('请求体必须是 JSON 对象');
    return ok(updateAsset(ctx, req.params.id, req.body));
  });
  app.delete<{ Params: { id: string } }>('/api/assets/:id', async (req, reply) => {
    deleteAsset(ctx, req.params.id);
    return reply.code(204).send();
  });
}
