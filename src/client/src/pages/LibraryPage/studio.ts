// Texts and pure rules of the AI image studio.

import type { LibraryAssetType } from '@/lib/types';

export const MAX_STUDIO_REFS = 3;
export const IMAGE_STUDIO_STORAGE_KEY = 'ov.image-studio.messages';

export interface StudioPreset {
  starters: readonly [string, string, string];
  emptyTitle: string;
  emptyDesc: string;
  placeholder: string;
  hint: string;
}

export const IMAGE_STUDIO_PRESETS: Readonly<Record<LibraryAssetType, StudioPreset>> = {
  character: {
    starters: ['70 岁北方农村老汉，花白短发，藏青对襟布褂', '25 岁女侠客，高马尾红衣，国风动画', '穿工装的中年快递员，写实照片风'],
    emptyTitle: '描述这个角色，直接出定妆照',
    emptyDesc: '说清性别年龄、发型服饰、气质画风 —— 智能体替你写提示词，满意后存成角色卡',
    placeholder: '例：60 岁胖大婶，围裙烫卷发，动画风…（Enter 发送，Shift+Enter 换行）',
    hint: '出图约 5–10 秒/张（高峰期可能到 1 分钟）；满意点「存为角色卡」，外貌串智能体会帮你提炼',
  },
  outfit: {
    starters: ['唐代宫女襦裙，正面全身展示', '赛博朋克风皮夹克，平铺展示', '农村老汉冬季棉袄，写实'],
    emptyTitle: '描述这套服装，直接出设计图',
    emptyDesc: '款式、材质、配色、朝代风格说清就行 —— 出平铺图或上身效果图，满意后存入服装造型',
    placeholder: '例：民国学生装，藏青上衣黑裙…（Enter 发送，Shift+Enter 换行）',
    hint: '服装图重点是衣服本身；保存到「服装造型」分类；出图约 5–10 秒/张（高峰期可能到 1 分钟）',
  },
  scene: {
    starters: ['山区县城临街小卖部，傍晚暖光', '破败庙宇内景，一束天光', '江南水乡石桥，清晨薄雾'],
    emptyTitle: '描述这个场景，直接出背景图',
    emptyDesc: '环境、光照、氛围说清就行 —— 画面无人或远景人影，满意后存入场景',
    placeholder: '例：深夜便利店内景，冷白灯光…（Enter 发送，Shift+Enter 换行）',
    hint: '场景图建议无人或仅远景人影；保存到「场景」分类；出图约 5–10 秒/张（高峰期可能到 1 分钟）',
  },
  prop: {
    starters: ['一把青铜古剑特写，深色背景', '老式煤油灯，木质桌面', '粗瓷碗放在农村土灶台上'],
    emptyTitle: '描述这个道具，直接出特写图',
    emptyDesc: '物件、材质、使用痕迹说清就行 —— 单件为主体、背景干净，满意后存入道具',
    placeholder: '例：一把带缺口的柴刀，特写…（Enter 发送，Shift+Enter 换行）',
    hint: '道具图要物件清晰、背景干净；保存到「道具」分类；出图约 5–10 秒/张（高峰期可能到 1 分钟）',
  },
  style: {
    starters: ['水墨淡彩，低饱和青灰调', '90 年代胶片质感，暖黄', '厚涂油画感，高对比光影'],
    emptyTitle: '描述这套画风，出一张参照图',
    emptyDesc: '色调、光影、笔触、质感 —— 这张图之后就是生图的画风参照，满意后存入画面风格',
    placeholder: '例：低饱和电影感，青橙色调…（Enter 发送，Shift+Enter 换行）',
    hint: '风格图将作为后续生图的画风参照；保存到「画面风格」分类；出图约 5–10 秒/张（高峰期可能到 1 分钟）',
  },
};

export const STUDIO_HINT_SUFFIX = '；图钉传本地图、图片钮从素材库选参考图（原料只用于本次生图、不进素材库）';

/** Preset of a type; an unknown type gets the character preset. */
export function studioPreset(type: string): StudioPreset {
  return IMAGE_STUDIO_PRESETS[type as LibraryAssetType] ?? IMAGE_STUDIO_PRESETS.character;
}

const REFERENCE_MARKER = /\[参考图:\s*([^\]]+)\]/;

/** The message text sent with reference images: the text, a blank line, then the marker. */
export function withReferenceMarker(text: string, paths: readonly string[]): string {
  if (paths.length === 0) return text;
  return `${text}\n\n[参考图: ${paths.join(' | ')}]`;
}

/** Splits a user message into its text and the reference paths of its first marker. */
export function parseReferenceMarker(text: string): { body: string; refs: string[] | null } {
  const match = REFERENCE_MARKER.exec(text);
  if (!match) return { body: text, refs: null };
  const refs = match[1]
    .split('|')
    .map((p) => p.trim())
    .filter((p) => p !== '');
  const body = (text.slice(0, match.index) + text.slice(match.index + match[0].length)).trim();
  return { body, refs };
}

const NAME_CUT = /[，,。;；]/;

/** A short asset name from a prompt: its first clause without white space, 12 characters at most. */
export function defaultAssetName(prompt: string): string {
  const first = prompt.trim().split(NAME_CUT)[0] ?? '';
  return first.replace(/\s/g, '').slice(0, 12);
}

/** The part of a path after its last "/". */
export function pathTail(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}
