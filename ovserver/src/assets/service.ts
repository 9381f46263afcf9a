import fs from 'node:fs';
import path from 'node:path';
import type { AppContext } from '../context.js';
import { nextSeq, parseDoc } from '../db.js';
import { badRequest, notFound } from '../http/envelope.js';
import { ensureParent, workspaceAbs } from '../paths.js';
import { ASSET_TYPES, type Asset, type AssetType } from '../types.js';
import { clampText, newId, nowIso } from '../util.js';

export function isAssetType(v: unknown): v is AssetType {
  return typeof v === 'string' && (ASSET_TYPES as readonly string[]).includes(v);
}

const EXT_BY_MIME: Record<string, string> = {
  'image/png': '.png',
  'image/jpeg': '.jpg',
  'image/webp': '.webp',
  'image/gif': '.gif',
  'video/mp4': '.mp4',
  'video/webm': '.webm',
  'video/quicktime': '.mov',
  'audio/wav': '.wav',
  'audio/x-wav': '.wav',
  'audio/wave': '.wav',
  'audio/mpeg': '.mp3',
  'audio/mp4': '.m4a',
  'audio/x-m4a': '.m4a',
  'audio/aac': '.aac',
  'audio/ogg': '.ogg',
  'audio/flac': '.flac',
  'audio/webm': '.webm',
};

/** A safe extension for a stored file: from the original name when it looks sane, else from the type. */
export function extensionFor(fileName: string | undefined, mimeType: string): string {
  const fromName = fileName ? path.extname(fileName).toLowerCase() : '';
  if (/^\.[a-z0-9]{1,5}$/.test(fromName)) return fromName;
  return EXT_BY_MIME[mimeType.toLowerCase()] ?? '.bin';
}

export interface CreateAssetInput {
  type: AssetType;
  name: string;
  remark?: string;
  mimeType: string;
  /** A file to copy in (e.g. an upload's temporary file or a workspace file). */
  srcPath?: string;
  bytes?: Buffer;
  /** Extension of the stored file (with the dot); by default taken from `srcPath`. */
  ext?: string;
  /** Move `srcPath` instead of copying (temporary upload files). */
  move?: boolean;
}

function save(ctx: AppContext, asset: Asset, seq?: number): void {
  if (seq === undefined) {
    ctx.db.prepare('UPDATE assets SET type = ?, doc = ? WHERE id = ?').run(asset.type, JSON.stringify(asset), asset.id);
  } else {
    ctx.db.prepare('INSERT INTO assets(id, type, seq, doc) VALUES (?, ?, ?, ?)').run(asset.id, asset.type, seq, JSON.stringify(asset));
  }
}

/** Stores a file under the workspace library folder and records a library entry for it. */
export function createAssetFromFile(ctx: AppContext, input: CreateAssetInput): Asset {
  if (!isAssetType(input.type)) throw badRequest('素材类型不正确');
  const id = newId('asset');
  const rel = `library/${input.type}/${id}${input.ext ?? extensionFor(input.srcPath, input.mimeType)}`;
  const abs = workspaceAbs(ctx.config, rel);
  ensureParent(abs);
  if (input.bytes) fs.writeFileSync(abs, input.bytes);
  else if (input.srcPath && input.move) {
    try {
      fs.renameSync(input.srcPath, abs);
    } catch {
      fs.copyFileSync(input.srcPath, abs);
      fs.rmSync(input.srcPath, { force: true });
    }
  } else if (input.srcPath) fs.copyFileSync(input.srcPath, abs);
  else throw badRequest('缺少文件');
  const asset: Asset = {
    id,
    type: input.type,
    name: clampText(input.name.trim() || id, 100),
    remark: input.remark ?? '',
    files: [{ path: rel, mimeType: input.mimeType || 'application/octet-stream' }],
    createdAt: nowIso(),
  };
  try {
    ctx.db.transaction(() => save(ctx, asset, nextSeq(ctx.db)))();
  } catch (e) {
    fs.rmSync(abs, { force: true });
    throw e;
  }
  ctx.log(`[assets] created ${asset.type} ${asset.id}`);
  return asset;
}

/** The largest page of the library list; a larger one is refused, never cut short. */
export const MAX_ASSET_PAGE = 1000;

/**
 * Library entries, newest first, `pageSize` (a whole number up to `MAX_ASSET_PAGE`) of them;
 * `total` counts every entry of the type, beyond the page too.
 */
export function listAssets(ctx: AppContext, type?: AssetType, pageSize = 100): { items: Asset[]; total: number } {
  const where = type ? 'WHERE type = ?' : '';
  const args = type ? [type] : [];
  const rows = ctx.db.prepare(`SELECT doc FROM assets ${where} ORDER BY seq DESC LIMIT ?`).all(...args, pageSize) as { doc: string }[];
  const total = (ctx.db.prepare(`SELECT COUNT(*) AS n FROM assets ${where}`).get(...args) as { n: number }).n;
  return { items: rows.map((r) => JSON.parse(r.doc) as Asset), total };
}

export function getAsset(ctx: AppContext, id: string): Asset | null {
  return parseDoc<Asset>(ctx.db.prepare('SELECT doc FROM assets WHERE id = ?').get(id) as { doc: string } | undefined);
}

/** Finds an entry of a type that already holds this workspace file. */
export function findAssetByPath(ctx: AppContext, type: AssetType, filePath: string): Asset | null {
  const rows = ctx.db.prepare('SELECT doc FROM assets WHERE type = ?').all(type) as { doc: string }[];
  for (const r of rows) {
    const a = JSON.parse(r.doc) as Asset;
    if (a.files.some((f) => f.path === filePath)) return a;
  }
  return null;
}

/** `name`, when given, is not blank. */
export function updateAsset(ctx: AppContext, id: string, patch: { name?: string; remark?: string }): Asset {
  const asset = getAsset(ctx, id);
  if (!asset) throw notFound('素材');
  if (patch.name !== undefined) asset.name = clampText(patch.name.trim(), 100);
  if (patch.remark !== undefined) asset.remark = clampText(patch.remark, 500);
  save(ctx, asset);
  return asset;
}

/** Removes the library record only; its files stay in the workspace. */
export function deleteAsset(ctx: AppContext, id: string): void {
  const r = ctx.db.prepare('DELETE FROM assets WHERE id = ?').run(id);
  if (r.changes === 0) throw notFound('素材');
}
