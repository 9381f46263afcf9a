// Pure rules of a storyboard clip card: sizes, chains, needed assets, the
// editing boxes' save rules and the hover preview's placement.

import { clipAssetNeeds } from '@/lib/labels';
import type { AssetPlan, Clip, LibraryAssetType } from '@/lib/types';
import type { AssetMap } from './workspace';

/** What a clip card's preview opens: a still or a video. */
export type PreviewKind = 'image' | 'video';

export const MOTION_SCRIPT_MAX = 600;
export const STATE_TEXT_MAX = 300;

export interface FrameSize {
  keyframe: number;
  row: number;
  asset: number;
}

const FRAME_SIZES: Readonly<Record<string, FrameSize>> = {
  '9:16': { keyframe: 200, row: 300, asset: 196 },
  '16:9': { keyframe: 220, row: 240, asset: 180 },
  '1:1': { keyframe: 210, row: 240, asset: 180 },
  '4:3': { keyframe: 210, row: 220, asset: 180 },
};

export function frameSizes(aspect: string): FrameSize {
  return Object.prototype.hasOwnProperty.call(FRAME_SIZES, aspect) ? FRAME_SIZES[aspect] : FRAME_SIZES['9:16'];
}

/** Chain colours; full class names so the style sheet generator sees them. */
export const CHAIN_COLORS: readonly { border: string; badge: string }[] = [
  { border: 'border-l-amber-400', badge: 'border-amber-300 bg-amber-50 text-amber-700 dark:bg-amber-950/40 dark:text-amber-300' },
  { border: 'border-l-sky-400', badge: 'border-sky-300 bg-sky-50 text-sky-700 dark:bg-sky-950/40 dark:text-sky-300' },
  { border: 'border-l-emerald-400', badge: 'border-emerald-300 bg-emerald-50 text-emerald-700 dark:bg-emerald-950/40 dark:text-emerald-300' },
  { border: 'border-l-violet-400', badge: 'border-violet-300 bg-violet-50 text-violet-700 dark:bg-violet-950/40 dark:text-violet-300' },
  { border: 'border-l-rose-400', badge: 'border-rose-300 bg-rose-50 text-rose-700 dark:bg-rose-950/40 dark:text-rose-300' },
  { border: 'border-l-cyan-400', badge: 'border-cyan-300 bg-cyan-50 text-cyan-700 dark:bg-cyan-950/40 dark:text-cyan-300' },
];

export function chainNumber(chainId: string | null | undefined): number | undefined {
  const m = /^chain-(\d+)$/.exec(chainId ?? '');
  return m ? Number(m[1]) : undefined;
}

export function chainColor(n: number) {
  return CHAIN_COLORS[n % CHAIN_COLORS.length];
}

export const chainSeqOf = (clip: Pick<Clip, 'chainSeq'>) => clip.chainSeq ?? 0;

export function isChainHead(clip: Pick<Clip, 'chainId' | 'chainSeq'>): boolean {
  return !!clip.chainId && chainSeqOf(clip) === 0;
}

/** Starts from the previous shot's last frame: same chain, not its head. */
export function isContinuation(clip: Pick<Clip, 'chainId' | 'chainSeq'>, prev: Pick<Clip, 'chainId'> | null | undefined): boolean {
  return !!clip.chainId && chainSeqOf(clip) > 0 && !!prev && prev.chainId === clip.chainId;
}

export interface AssetKindInfo {
  kind: LibraryAssetType;
  icon: string;
  label: string;
  hint: string;
}

/** The asset column's kinds, in its order. */
export const ASSET_COLUMN_KINDS: readonly AssetKindInfo[] = [
  { kind: 'character', icon: '👤', label: '角色', hint: '本镜出场人物（定妆照）' },
  { kind: 'scene', icon: '🏛', label: '场景', hint: '本镜的环境/地点' },
  { kind: 'outfit', icon: '👗', label: '服装', hint: '角色的着装/造型' },
  { kind: 'prop', icon: '🔨', label: '道具', hint: '手里拿的/周围的物件' },
  { kind: 'style', icon: '🎨', label: '画风', hint: '整体画面风格/滤镜' },
];

export interface AssetTile extends AssetKindInfo {
  /** Every need of this kind the clip uses. */
  needs: string[];
  /** The first two. */
  shown: string[];
  extra: number;
  /** Image paths of the shown names; "" where a name has none. */
  paths: string[];
  /** Every shown name has an image. */
  complete: boolean;
}

/** Which of the plan's needs a clip uses, kind by kind, with their thumbnails. */
export function clipAssetTiles(
  clip: Pick<Clip, 'data' | 'characterNames'>,
  plan: AssetPlan | null | undefined,
  assetMap: AssetMap,
): AssetTile[] {
  const clipNeeds = clipAssetNeeds(clip.data?.assetNeeds);
  const all = clipNeeds.length === 0;
  const characters = clip.characterNames ?? [];
  const cast = plan?.cast ?? {};
  const bound = plan?.bound ?? {};

  return ASSET_COLUMN_KINDS.map((info) => {
    const planNeeds = (plan?.needs?.[info.kind] ?? []).map((n) => n.name).filter((n): n is string => typeof n === 'string');
    const needs = planNeeds.filter((name) => {
      if (all || clipNeeds.includes(name)) return true;
      if (info.kind !== 'character') return false;
      if (characters.includes(name)) return true;
      const cardName = cast[name] ? assetMap[cast[name]]?.name : undefined;
      return cardName !== undefined && characters.includes(cardName);
    });
    const shown = needs.slice(0, 2);
    const paths = shown.map((name) => {
      if (info.kind === 'character') return cast[name] ? assetMap[cast[name]]?.path ?? '' : '';
      const id = (bound[name] ?? []).find((x) => assetMap[x]);
      return id ? assetMap[id].path : '';
    });
    return {
      ...info,
      needs,
      shown,
      extra: needs.length - shown.length,
      paths,
      complete: shown.length > 0 && paths.every((p) => p !== ''),
    };
  });
}

/** Duration box → ms to save, or undefined when nothing should be saved. */
export function durationToSave(text: string, storedMs: number): number | undefined {
  if (text.trim() === '') return undefined;
  const ms = Math.round(Number(text) * 1000);
  if (!Number.isFinite(ms) || ms < 1000 || ms === storedMs) return undefined;
  return ms;
}

export const secondsShown = (ms: number | null | undefined) => String(Math.round((ms ?? 0) / 1000));

export const shownMotionScript = (v: unknown) => (typeof v === 'string' ? v.trim().slice(0, MOTION_SCRIPT_MAX) : '');
export const shownStateText = (v: unknown) => (typeof v === 'string' ? v.trim().slice(0, STATE_TEXT_MAX) : '');

/** Text and motion script: an emptied box or an unchanged one saves nothing. */
export function nonEmptyToSave(draft: string, shown: string): string | undefined {
  const text = draft.trim();
  return text !== '' && text !== shown ? text : undefined;
}

/** Opening and closing states: any change saves, the empty text included. */
export function stateToSave(draft: string, shown: string): string | undefined {
  const text = draft.trim();
  return text !== shown ? text : undefined;
}

export interface Rect {
  left: number;
  right: number;
  top: number;
}

/** Where the hover preview goes: right of the element when it fits, else left of it. */
export function hoverPreviewPosition(rect: Rect, kind: 'image' | 'video', win: { width: number; height: number }) {
  const width = kind === 'video' ? 400 : 320;
  const left = rect.right + 12 + width <= win.width ? rect.right + 12 : Math.max(12, rect.left - width - 12);
  const top = Math.min(Math.max(rect.top, 12), Math.max(12, win.height - 0.75 * width));
  return { left, top, width };
}
