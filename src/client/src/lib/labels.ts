// Display texts of enumeration values. A value without a label shows raw.

import { nameInText } from './userText';
import type {
  BatchStatus,
  ClipBeat,
  ClipStatus,
  JobStatus,
  LibraryAssetType,
  VisualMode,
} from './types';

export const BATCH_STATUS_LABELS: Readonly<Record<BatchStatus, string>> = {
  draft: '草稿',
  pending: '待规划',
  planning: '分镜生成中',
  ready: '待出片',
  running: '生产中',
  succeeded: '已完成',
  partial: '部分完成',
  paused: '已暂停',
  failed: '失败',
  cancelled: '已取消',
};

export const JOB_STATUS_LABELS: Readonly<Record<JobStatus, string>> = {
  pending: '待规划',
  planning: '规划中',
  ready: '待开跑',
  running: '生成中',
  succeeded: '已完成',
  failed: '失败',
  cancelled: '已取消',
};

export const CLIP_STATUS_LABELS: Readonly<Record<ClipStatus, string>> = {
  pending: '待出',
  image_pending: '生图中',
  image_ready: '图就绪',
  motion_pending: '出片中',
  ready: '就绪',
  failed: '失败',
};

/** Clip status as the review side panel words it. */
export const CLIP_STATUS_REVIEW_LABELS: Readonly<Record<ClipStatus, string>> = {
  pending: '待处理',
  image_pending: '生图中',
  image_ready: '图就绪',
  motion_pending: '出片中',
  ready: '已出片',
  failed: '失败',
};

export const CLIP_BEAT_LABELS: Readonly<Record<ClipBeat, string>> = {
  hook: '钩子',
  conflict: '冲突',
  reversal: '反转',
  climax: '高潮',
  ending: '收尾',
};

export const VISUAL_MODE_LABELS: Readonly<Record<VisualMode, string>> = {
  image_motion: '图+运镜',
  i2v: '图生视频',
  t2v: '文生视频',
};

/** Visual mode as the review side panel words it. */
export const VISUAL_MODE_REVIEW_LABELS: Readonly<Record<VisualMode, string>> = {
  image_motion: '本地运镜',
  i2v: '图生视频',
  t2v: '文生视频',
};

/** Library categories in display order. */
export const ASSET_TYPES: ReadonlyArray<{ value: LibraryAssetType; label: string }> = [
  { value: 'character', label: '角色' },
  { value: 'outfit', label: '服装造型' },
  { value: 'scene', label: '场景' },
  { value: 'prop', label: '道具' },
  { value: 'style', label: '画面风格' },
];

export const ASSET_TYPE_LABELS: Readonly<Record<LibraryAssetType, string>> = Object.fromEntries(
  ASSET_TYPES.map((t) => [t.value, t.label]),
) as Record<LibraryAssetType, string>;

export const MODE_LABEL_SHORT_DRAMA = '短剧节拍';
export const MODE_LABEL_EXPLAINER = '单主题解说';
export const UNNAMED_BATCH = '未命名任务';

/** Looks a value up in a label table; unknown or missing values show raw. */
export function labelOf(table: Readonly<Record<string, string>>, value: string | null | undefined): string {
  if (value == null) return '';
  return Object.prototype.hasOwnProperty.call(table, value) ? table[value] : value;
}

export function batchModeLabel(mode: string | null | undefined): string {
  return mode === 'short_drama' ? MODE_LABEL_SHORT_DRAMA : MODE_LABEL_EXPLAINER;
}

export function batchDisplayName(name: string | null | undefined): string {
  return name ? name : UNNAMED_BATCH;
}

/** What the armed delete of a task says it removes: the task by name and what it made. */
export function taskDeleteText(name: string | null | undefined): string {
  return `删除任务「${nameInText(batchDisplayName(name))}」及其生成的图片 / 视频 / 音频`;
}

/** First 16 characters of an ISO time with "T" replaced by a blank. */
export function shortDateTime(iso: string | null | undefined): string {
  return (iso ?? '').slice(0, 16).replace('T', ' ');
}

/** Money in yuan with two decimals. */
export function formatYuan(amount: number | null | undefined): string {
  return `¥${(amount ?? 0).toFixed(2)}`;
}

/** Episode title, falling back to its topic. */
export function jobDisplayTitle(job: { title?: string | null; topic?: string | null }): string {
  return job.title || job.topic || '';
}

/** A job's failure text: the message, else the code. */
export function jobErrorText(error: { message?: string | null; code?: string | null } | null | undefined): string {
  return error?.message || error?.code || '';
}

/**
 * The need names a clip uses. JSON text that does not parse counts as an
 * empty list, and an empty list means every need of the plan.
 */
export function clipAssetNeeds(value: unknown): string[] {
  let list: unknown = value;
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value);
    } catch {
      return [];
    }
  }
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
}
