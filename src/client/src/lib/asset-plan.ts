// Need kinds of a task's asset plan, their binding limits, and the pure
// rules for counting and auto-binding needs by name.

import { normalizeCastName } from './character-card';
import type { AssetNeed, AssetPlan, AssetPlanBinding, LibraryAssetType } from './types';

export type AssetNeedKind = LibraryAssetType;

/** Fixed display order; every loop over a plan's needs follows it. */
export const ASSET_NEED_KEYS: readonly AssetNeedKind[] = ['character', 'outfit', 'scene', 'prop', 'style'];

export interface AssetNeedKindInfo {
  label: string;
  hint: string;
  /** Most library items one need of this kind may be bound to. */
  max: number;
}

export const ASSET_NEED_KINDS: Readonly<Record<AssetNeedKind, AssetNeedKindInfo>> = {
  character: { label: '角色', hint: '谁出镜；决定跨镜头脸不变', max: 3 },
  outfit: { label: '服装', hint: '穿什么；决定人物辨识度', max: 1 },
  scene: { label: '场景', hint: '在哪；决定环境氛围一致', max: 1 },
  prop: { label: '道具', hint: '用什么物件；特写道具要提前定', max: 1 },
  style: { label: '画风', hint: '整体美术风格；全片统一', max: 1 },
};

/** A library entry as the matchers see it; `remark` is already trimmed ("" when missing). */
export interface LibraryEntry {
  id: string;
  name: string;
  remark: string;
}

export type LibraryByKind = Partial<Record<AssetNeedKind, readonly LibraryEntry[]>>;

export function planBindProgress(plan: AssetPlanBinding | null | undefined): { total: number; bound: number } {
  if (!plan) return { total: 0, bound: 0 };
  const cast = plan.cast ?? {};
  const boundMap = plan.bound ?? {};
  let total = 0;
  let bound = 0;
  for (const kind of ASSET_NEED_KEYS) {
    for (const need of plan.needs?.[kind] ?? []) {
      total += 1;
      const isBound =
        kind === 'character'
          ? typeof cast[need.name] === 'string' && cast[need.name] !== ''
          : Array.isArray(boundMap[need.name]) && boundMap[need.name].length > 0;
      if (isBound) bound += 1;
    }
  }
  return { total, bound };
}

/** Exact (trimmed) name or remark first, then a plain substring of either. */
function matchAsset(needName: string, candidates: readonly LibraryEntry[]): LibraryEntry | undefined {
  const key = needName.trim();
  if (!key) return undefined;
  const exact = candidates.find((e) => e.name.trim() === key || e.remark.trim() === key);
  if (exact) return exact;
  return candidates.find((e) => e.name.includes(key) || e.remark.includes(key));
}

/**
 * First automatic binding of the non-character needs. One asset serves at
 * most one need across all kinds, so earlier needs win.
 */
export function autoBindAssetsByName(
  needs: AssetPlan['needs'] | null | undefined,
  libraryByKind: LibraryByKind,
): Record<string, string[]> {
  const result: Record<string, string[]> = {};
  const used = new Set<string>();
  for (const kind of ASSET_NEED_KEYS) {
    if (kind === 'character') continue;
    const library = libraryByKind[kind] ?? [];
    for (const need of needs?.[kind] ?? []) {
      const hit = matchAsset(
        need.name,
        library.filter((e) => !used.has(e.id)),
      );
      if (!hit) continue;
      result[need.name] = [hit.id];
      used.add(hit.id);
    }
  }
  return result;
}

export function autoBindCastByName(
  characterNeeds: readonly AssetNeed[] | null | undefined,
  cards: readonly { id: string; name: string }[],
): Record<string, string> {
  const result: Record<string, string> = {};
  const used = new Set<string>();
  for (const need of characterNeeds ?? []) {
    const key = normalizeCastName(need.name);
    if (!key) continue;
    const card = cards.find((c) => !used.has(c.id) && normalizeCastName(c.name) === key);
    if (!card) continue;
    result[need.name] = card.id;
    used.add(card.id);
  }
  return result;
}

// The name tests live with the character cards; re-exported for plan users.
export { isGenericCharName, namesLooselyMatch, normalizeCastName } from './character-card';
