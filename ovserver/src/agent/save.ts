import type { AppContext } from '../context.js';
import { createAssetFromFile, findAssetByPath, getAsset } from '../assets/service.js';
import { createCard, findCardByName, MAX_APPEARANCE, MAX_CARD_IMAGES, updateCard } from '../cards/service.js';
import { kvGet, kvSet } from '../db.js';
import { badRequest } from '../http/envelope.js';
import { mimeTypeOf, resolveReadable } from '../paths.js';
import { LIBRARY_ASSET_TYPES, type Asset, type CharacterCard, type LibraryAssetType } from '../types.js';
import { clampText } from '../util.js';

// Saving a generated picture: as a library asset, or as a character card whose picture is
// a "character" asset. Saving the same picture twice reuses what the first save made, so
// the library gets no twins; the page says so from `existed`.

export interface SaveAssetInput {
  imagePath: string;
  assetType: string;
  name: string;
}

export interface SaveCharacterInput {
  imagePath: string;
  name: string;
  appearance: string;
}

export interface ImageSaver {
  saveAsset(input: SaveAssetInput): { existed: boolean; asset: Asset };
  saveCharacter(input: SaveCharacterInput): { existed: boolean; card: CharacterCard };
}

const CARD_IMAGE_REMARK = 'AI 生图';

function isLibraryType(v: string): v is LibraryAssetType {
  return (LIBRARY_ASSET_TYPES as readonly string[]).includes(v);
}

// Which asset a picture already became, per type: the library keeps its own copy of the file.
const savedKey = (type: string, imagePath: string) => `agent.savedImage:${type}:${imagePath}`;

function checkedImage(ctx: AppContext, imagePath: string): { rel: string; abs: string } {
  if (!imagePath.trim()) throw badRequest('缺少图片路径');
  const resolved = resolveReadable(ctx.config, imagePath);
  if (!resolved.ok) throw badRequest(resolved.reason === 'missing' ? '图片文件不存在，可能已被清理，请重新生成' : '图片路径不在工作区内');
  if (!mimeTypeOf(resolved.abs).startsWith('image/')) throw badRequest('只能保存图片文件');
  return { rel: imagePath, abs: resolved.abs };
}

export function createImageSaver(ctx: AppContext): ImageSaver {
  const saveAsset = (input: SaveAssetInput): { existed: boolean; asset: Asset } => {
    if (!isLibraryType(input.assetType)) throw badRequest('素材类型不正确');
    const type = input.assetType;
    const image = checkedImage(ctx, input.imagePath);
    const name = input.name.trim();
    if (!name) throw badRequest('素材名称不能为空');
    return ctx.db.transaction(() => {
      const earlierId = kvGet<string>(ctx.db, savedKey(type, image.rel), '');
      const earlier = (earlierId && getAsset(ctx, earlierId)) || findAssetByPath(ctx, type, image.rel);
      if (earlier) return { existed: true, asset: earlier };
      const asset = createAssetFromFile(ctx, {
        type,
        name: clampText(name, 100),
        remark: 'AI 生图',
        mimeType: mimeTypeOf(image.abs),
        srcPath: image.abs,
      });
      kvSet(ctx.db, savedKey(type, image.rel), asset.id);
      return { existed: false, asset };
    })();
  };

  const saveCharacter = (input: SaveCharacterInput): { existed: boolean; card: CharacterCard } => {
    const name = input.name.trim();
    if (!name) throw badRequest('角色名不能为空');
    const appearance = clampText(input.appearance.trim(), MAX_APPEARANCE);
    checkedImage(ctx, input.imagePath);
    return ctx.db.transaction(() => {
      const { asset } = saveAsset({ imagePath: input.imagePath, assetType: 'character', name: `${name}-定妆` });
      const path = asset.files[0]!.path;
      const card = findCardByName(ctx, name);
      if (!card) {
        return { existed: false, card: createCard(ctx, { name, appearance, images: [{ path, remark: CARD_IMAGE_REMARK }] }) };
      }
      if (card.images.some((img) => img.path === path)) return { existed: true, card };
      // A full card keeps its main picture and takes the new one in place of the last.
      const entry = { path, remark: CARD_IMAGE_REMARK };
      const images =
        card.images.length < MAX_CARD_IMAGES ? [...card.images, entry] : [...card.images.slice(0, MAX_CARD_IMAGES - 1), entry];
      return { existed: true, card: updateCard(ctx, card.id, { images }) };
    })();
  };

  return { saveAsset, saveCharacter };
}
