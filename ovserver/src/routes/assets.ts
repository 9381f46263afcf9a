import fs from 'node:fs';
import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { createAssetFromFile, deleteAsset, getAsset, listAssets, MAX_ASSET_PAGE, updateAsset } from '../assets/service.js';
import { notFound, ok } from '../http/envelope.js';
import { choice, object, optional, pathParams, queryText, queryWhole, text, type ShapeTypes } from '../http/schema.js';
import { receiveUpload, requireFormat } from '../http/upload.js';
import { ensureParent, workspaceAbs } from '../paths.js';
import { ASSET_TYPES, type AssetType } from '../types.js';
import { cleanName, newId } from '../util.js';

const KIND_OF_TYPE: Record<AssetType, 'image' | 'video' | 'audio'> = {
  character: 'image',
  outfit: 'image',
  scene: 'image',
  prop: 'image',
  style: 'image',
  video: 'video',
  bgm: 'audio',
};

const idParams = pathParams('id');
const listQuery = object({
  type: optional(choice(['', ...ASSET_TYPES], '素材类型不正确')),
  pageSize: optional(queryWhole('pageSize', MAX_ASSET_PAGE)),
});
const uploadQuery = object({
  type: choice(ASSET_TYPES, '请指定正确的素材类型'),
  name: optional(queryText('name')),
});
const patchBody = object({
  name: optional(text('素材名称不能为空', { nonEmpty: true })),
  remark: optional(text('备注必须是文字')),
});

export function register(fastify: FastifyInstance, ctx: AppContext): void {
  const app = fastify.withTypeProvider<ShapeTypes>();
  app.get('/api/assets', { schema: { querystring: listQuery } }, async (req) =>
    ok(listAssets(ctx, req.query.type || undefined, req.query.pageSize ?? 100)),
  );

  app.post('/api/assets/upload', { schema: { querystring: uploadQuery } }, async (req) => {
    const { type } = req.query;
    const u = await receiveUpload(ctx, req);
    const format = requireFormat(u, KIND_OF_TYPE[type]);
    const name = cleanName(req.query.name ?? u.fields.name ?? '').trim() || u.fileName.replace(/\.[^.]*$/, '');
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

  app.get('/api/assets/:id', { schema: { params: idParams } }, async (req) => {
    const a = getAsset(ctx, req.params.id);
    if (!a) throw notFound('素材');
    return ok(a);
  });
  app.patch('/api/assets/:id', { schema: { params: idParams, body: patchBody } }, async (req) => ok(updateAsset(ctx, req.params.id, req.body)));
  app.delete('/api/assets/:id', { schema: { params: idParams } }, async (req, reply) => {
    deleteAsset(ctx, req.params.id);
    return reply.code(204).send();
  });
}
