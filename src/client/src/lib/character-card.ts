// Library asset types and the limits and name rules of character cards.

import { UserRound } from 'lucide-react';
import type { CharacterCard, CharacterCardImage, LibraryAssetType } from './types';

export interface AssetTypeInfo {
  type: LibraryAssetType;
  label: string;
  /** Shown with the type in the library. */
  desc: string;
  /** Name of an uploaded asset whose file name (without extension, trimmed) is empty. */
  prefix: string;
}

export const ASSET_TYPES: readonly AssetTypeInfo[] = [
  {
    type: 'character',
    label: '角色',
    desc: '人物形象参考图：上传或 AI 生成，备注写清「是谁」（如「张老汉 · 正面」），建任务时到控制台为角色挑图',
    prefix: '角色',
  },
  {
    type: 'outfit',
    label: '服装造型',
    desc: '整套装束：古装 / 职业装 / 乡土装…同一角色在不同剧集里的着装',
    prefix: '服装',
  },
  {
    type: 'scene',
    label: '场景',
    desc: '空间环境：店铺 / 山坡 / 街道 / 室内…让同一场戏的背景前后一致',
    prefix: '场景',
  },
  {
    type: 'prop',
    label: '道具',
    desc: '关键物件：汽车 / 手机 / 信物 / 食物…需要反复出现且不能变样的物品',
    prefix: '道具',
  },
  {
    type: 'style',
    label: '画面风格',
    desc: '色调 / 质感 / 画风参考：胶片感 / 水墨 / 赛博…统一全片观感',
    prefix: '风格',
  },
];

/** Most reference images of a card; the first is the main reference. */
export const MAX_CHAR_REFS = 3;
/** Longest appearance text of a card (UTF-16 code units, as maxLength counts). */
export const APPEARANCE_MAX_CHARS = 200;
/** Placeholder of every appearance field: the kind of text that keeps a face the same across shots. */
export const APPEARANCE_PLACEHOLDER = '例：70 岁上下北方农村老汉，花白短发满脸皱纹，干瘦微驼背，藏青对襟布褂';

/** Placeholder icon of a character without a picture. */
export { UserRound };
export const CharacterPlaceholderIcon = UserRound;

export function assetTypeInfo(type: string): AssetTypeInfo | undefined {
  return ASSET_TYPES.find((t) => t.type === type);
}

// Punctuation that story names pick up ("张老汉（主角）", "角色 B").
const CAST_NOISE = /[\s，,。.、：:；;（）()【】[\]]/g;
// The loose test keeps brackets: "老王（化名）" must still contain "老王".
const LOOSE_NOISE = /[\s，,。.、：:；;]/g;

/** Name form used to compare story names with card names. */
export function normalizeCastName(name: string): string {
  return name.replace(CAST_NOISE, '');
}

const GENERIC_NAMES = new Set([
  '主角', '女主角', '男主角', '配角', '反派', '人物', '旁白', '群众', '路人', '群演', '角色', '未知', '无名',
]);

/** Placeholder names a storyboard cannot refer to a character by. */
export function isGenericCharName(name: string): boolean {
  const n = normalizeCastName(name);
  if (!n) return true;
  if (/^角色[0-9A-Za-z一二三四五六七八九十]*$/.test(n)) return true;
  return GENERIC_NAMES.has(n);
}

/**
 * Why a card name cannot be used, or null when it can. Storyboards name
 * characters by their story name, so blanks and placeholders find no one.
 */
export function cardNameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === '') return '角色名不能为空 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜';
  if (isGenericCharName(trimmed)) return `「${trimmed}」这类占位名不能用 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜`;
  return null;
}

export function namesLooselyMatch(a: string, b: string): boolean {
  const x = a.replace(LOOSE_NOISE, '');
  const y = b.replace(LOOSE_NOISE, '');
  if (!x || !y) return false;
  return x === y || x.includes(y) || y.includes(x);
}

/** The image list for the given paths (the first `MAX_CHAR_REFS`), each keeping the remark it had on the card. */
export function imagesForPaths(card: CharacterCard, paths: readonly string[]): CharacterCardImage[] {
  return paths.slice(0, MAX_CHAR_REFS).map((path) => {
    const remark = card.images?.find((img) => img.path === path)?.remark;
    return typeof remark === 'string' ? { path, remark } : { path };
  });
}
