// Pure rules of the storyboard workspace: recipes, episode titles, the cast,
// chain sizes, polling and the bound-asset thumbnails.

import type { Tone } from '@/lib/qc';
import type {
  Asset,
  AssetPlan,
  Batch,
  BatchDefaults,
  CharacterCard,
  Clip,
  Job,
  Recipe,
  RecipeClipField,
} from '@/lib/types';

const DIALOGUE_FIELDS: RecipeClipField[] = [
  {
    key: 'speaker',
    label: '说话人',
    type: 'cast_ref',
    span: 1,
    hint: 'speaker：本镜说话的人名，逐字取自 assetNeeds.characters 的 name；反应镜填正在听的那个人',
  },
  {
    key: 'voiceSource',
    label: '音源',
    type: 'voice_source',
    span: 1,
    hint: '本镜音频来源：跟随角色音色 / 视频自带 / 指定音源库条目；留空=按说话人角色卡绑定的音源出片',
  },
];

export const BUILTIN_RECIPES: readonly Recipe[] = [
  {
    id: 'explainer',
    name: '知识解说',
    description: '单主题知识/解说类：钩子开场，逻辑递进，画面以场景空镜为主，不需要固定人物。',
    builtin: true,
    assetKinds: ['scene', 'prop', 'style'],
    clipFields: [],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'image_motion' }, { step: 'assemble' }],
    voicePolicy: 'native',
    clipDurationRange: [2500, 8000],
    defaultVisualMode: 'image_motion',
    realVideoRatio: 0.2,
  },
  {
    id: 'monologue',
    name: '单主角自述',
    description: '一个人从头讲到尾：对着镜头讲述自己的经历，像跟街坊摆龙门阵。',
    builtin: true,
    assetKinds: ['character', 'outfit', 'scene', 'prop', 'style'],
    clipFields: [],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'i2v' }, { step: 'assemble' }],
    voicePolicy: 'native',
    clipDurationRange: [2500, 8000],
    defaultVisualMode: 'i2v',
    realVideoRatio: 1,
  },
  {
    id: 'dialogue',
    name: '对话短剧',
    description: '人物对白推进：一句一镜正反打，说话人交替，中间穿插反应镜，每人用自己的音色。',
    builtin: true,
    assetKinds: ['character', 'outfit', 'scene', 'prop', 'style'],
    clipFields: DIALOGUE_FIELDS,
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'i2v' }, { step: 'assemble' }],
    voicePolicy: 'per_speaker',
    clipDurationRange: [1500, 5000],
    defaultVisualMode: 'i2v',
    realVideoRatio: 1,
  },
];

/** Built-ins first; a settings recipe replaces the built-in with its id or is appended. */
export function mergeRecipes(settingsRecipes: readonly Recipe[] | null | undefined): Recipe[] {
  const list: Recipe[] = [...BUILTIN_RECIPES];
  for (const r of settingsRecipes ?? []) {
    if (!r || typeof r.id !== 'string') continue;
    const recipe = { ...r, builtin: false };
    const at = list.findIndex((x) => x.id === r.id);
    if (at >= 0) list[at] = recipe;
    else list.push(recipe);
  }
  return list;
}

export function defaultRecipeId(mode: string | null | undefined): string {
  return mode === 'short_drama' ? 'monologue' : 'explainer';
}

/** The batch's recipe id: its own when present (even empty), else the mode's default. */
export function batchRecipeId(defaults: Partial<BatchDefaults> | null | undefined): string {
  const own = defaults?.recipeId;
  if (own !== undefined && own !== null) return own;
  return defaultRecipeId(defaults?.mode);
}

export function findRecipe(list: readonly Recipe[], id: string): Recipe | undefined {
  if (!id) return undefined;
  return list.find((r) => r.id === id);
}

const EPISODE_PREFIX = /^第\s*[一二三四五六七八九十百零0-9]+\s*集\s*([\s\S]*)$/;

/** Tab label of an episode: its title renumbered by position, else its topic. */
export function episodeTitle(job: Pick<Job, 'title' | 'topic'>, position: number): string {
  const title = (job.title ?? '').trim();
  if (!title) return (job.topic ?? '').slice(0, 12) || `主题 ${position + 1}`;
  const m = EPISODE_PREFIX.exec(title);
  if (!m) return title;
  const rest = m[1];
  return rest ? `第${position + 1}集 ${rest}` : `第${position + 1}集`;
}

/** Cast keys, then character need names; blanks dropped, each once. */
export function planCastNames(plan: AssetPlan | null | undefined): string[] {
  if (!plan) return [];
  const out: string[] = [];
  const add = (name: unknown) => {
    if (typeof name === 'string' && name.trim() !== '' && !out.includes(name)) out.push(name);
  };
  Object.keys(plan.cast ?? {}).forEach(add);
  (plan.needs?.character ?? []).forEach((n) => add(n?.name));
  return out;
}

export function chainTotals(clips: readonly Clip[]): Map<string, number> {
  const totals = new Map<string, number>();
  for (const c of clips) {
    if (c.chainId) totals.set(c.chainId, (totals.get(c.chainId) ?? 0) + 1);
  }
  return totals;
}

/** Polled only while an episode is under way; a planning batch without a planning episode waits for events. */
/**
 * Polled while anything runs or plans, the batch itself included: a batch
 * planning without episodes may end without any episode event.
 */
export function needsPolling(batch: Batch | null | undefined): boolean {
  if (batch?.status === 'planning') return true;
  return (batch?.jobs ?? []).some((j) => j.status === 'running' || j.status === 'planning');
}

export function isPlanning(batch: Batch | null | undefined): boolean {
  if (!batch) return false;
  return batch.status === 'planning' || (batch.jobs ?? []).some((j) => j.status === 'planning');
}

export const WORKSPACE_STATUS_BADGES: Readonly<Record<string, { label: string; tone: Tone }>> = {
  planning: { label: '分镜生成中', tone: 'sky' },
  ready: { label: '待出片', tone: 'amber' },
  running: { label: '生产中', tone: 'sky' },
  succeeded: { label: '已完成', tone: 'emerald' },
  partial: { label: '部分完成', tone: 'amber' },
  paused: { label: '已暂停', tone: 'neutral' },
  failed: { label: '失败', tone: 'red' },
  cancelled: { label: '已取消', tone: 'neutral' },
};

export function workspaceStatusBadge(status: string): { label: string; tone: Tone } {
  return Object.prototype.hasOwnProperty.call(WORKSPACE_STATUS_BADGES, status)
    ? WORKSPACE_STATUS_BADGES[status]
    : { label: status, tone: 'neutral' };
}

export interface AssetMapEntry {
  path: string;
  /** Cards only. */
  name?: string;
}
export type AssetMap = Record<string, AssetMapEntry>;

/** Distinct non-empty ids the plan binds: library assets and character cards. */
export function boundIds(plan: AssetPlan | null | undefined): { assetIds: Set<string>; cardIds: Set<string> } {
  const assetIds = new Set<string>();
  const cardIds = new Set<string>();
  for (const list of Object.values(plan?.bound ?? {})) {
    for (const id of Array.isArray(list) ? list : []) if (typeof id === 'string' && id) assetIds.add(id);
  }
  for (const id of Object.values(plan?.cast ?? {})) if (typeof id === 'string' && id) cardIds.add(id);
  return { assetIds, cardIds };
}

/** Thumbnails of the bound assets and cards, and the voices of the bound cards. */
export function buildAssetMaps(
  assets: readonly Asset[],
  cards: readonly CharacterCard[],
  ids: { assetIds: Set<string>; cardIds: Set<string> },
): { assetMap: AssetMap; cardVoices: Record<string, string> } {
  const assetMap: AssetMap = {};
  const cardVoices: Record<string, string> = {};
  for (const a of assets) {
    const path = a.files?.[0]?.path;
    if (ids.assetIds.has(a.id) && path) assetMap[a.id] = { path };
  }
  for (const c of cards) {
    if (!ids.cardIds.has(c.id)) continue;
    assetMap[c.id] = { path: c.images?.[0]?.path ?? '', name: c.name };
    if (c.voiceSourceId) cardVoices[c.id] = c.voiceSourceId;
  }
  return { assetMap, cardVoices };
}

/** Header figures: "片段 s/t · " when there are clips, minutes, then the cost when above 0. */
export function batchFigures(batch: Batch): string {
  const s = batch.stats;
  const clips = s && (s.totalClips ?? 0) > 0 ? `片段 ${s.succeededClips ?? 0}/${s.totalClips} · ` : '';
  const minutes = ((s?.actualDurationMs ?? 0) / 60_000).toFixed(1);
  const cost = (s?.estimatedCost ?? 0) > 0 ? ` · ¥${(s!.estimatedCost as number).toFixed(2)}` : '';
  return `${clips}${minutes} 分钟成片${cost}`;
}
