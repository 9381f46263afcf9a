// Pure rules of the clip review page: which batch and clip to show, what the
// viewer says, and when each redo is offered.

import type { Tone } from '@/lib/qc';
import type { Batch, Clip, Job } from '@/lib/types';
import { nameInText, shortName } from '@/lib/userText';

export type ClipView = 'image' | 'video' | 'last';
export type RedoKind = 'image' | 'video' | 'voice';

export const CLIP_VIEWS: readonly { id: ClipView; label: string }[] = [
  { id: 'image', label: '关键帧' },
  { id: 'video', label: '成片片段' },
  { id: 'last', label: '末帧' },
];

export const CLIP_PENDING_TEXTS: Readonly<Record<string, string>> = {
  image_pending: '正在生成关键帧…',
  motion_pending: '正在出片（运镜/图生视频）…',
  image_ready: '关键帧已就绪，等待出片',
  pending: '尚未开始生成',
};

/** Filmstrip dot colour by the clip's quality state; a clip without one gets grey. */
export const QC_DOT_COLORS: Readonly<Record<string, string>> = {
  passed: 'bg-emerald-500',
  recorded: 'bg-amber-500',
  reworking: 'bg-sky-500',
  needs_manual: 'bg-red-500',
};
export const QC_DOT_NONE = 'bg-gray-400';

export const REDO_KIND_LABELS: Readonly<Record<RedoKind, string>> = {
  image: '关键帧',
  video: '视频',
  voice: '声音',
};

/** The batch a bare /clips opens: the first with clips, else the first. */
export function chooseBatchId(batches: readonly Batch[]): string | undefined {
  if (batches.length === 0) return undefined;
  return (batches.find((b) => (b.stats?.totalClips ?? 0) > 0) ?? batches[0]).id;
}

export interface ClipChoice {
  episodeIndex: number;
  selectedId: string | null;
  applied: string | null;
}

/**
 * The clip to show. A `clip` query not applied yet wins once (and moves to
 * its episode); after that the selection stays where the user put it.
 */
export function chooseClip(jobs: readonly Job[], state: ClipChoice, query: string | null): ClipChoice {
  if (query && query !== state.applied) {
    const at = jobs.findIndex((j) => (j.clips ?? []).some((c) => c.id === query));
    if (at >= 0) return { episodeIndex: at, selectedId: query, applied: query };
  }
  const current = jobs.length > 0 ? jobs[Math.min(state.episodeIndex, jobs.length - 1)] : undefined;
  const clips = current?.clips ?? [];
  if (clips.length === 0) return { ...state, selectedId: null };
  if (state.selectedId && clips.some((c) => c.id === state.selectedId)) return state;
  const pick = clips.find((c) => c.status === 'ready') ?? clips[0];
  return { ...state, selectedId: pick.id };
}

export function isGenerating(batch: Batch | null | undefined): boolean {
  return (batch?.jobs ?? []).some((j) => (j.clips ?? []).some((c) => c.status === 'image_pending' || c.status === 'motion_pending'));
}

/** Something a voice could say: anything left after removing blanks, punctuation and symbols. */
export function hasVoiceableText(text: string | null | undefined): boolean {
  return (text ?? '').replace(/[\s\p{P}\p{S}]/gu, '') !== '';
}

export function formatClipSeconds(ms: number | null | undefined): string {
  return ms && ms > 0 ? `${(ms / 1000).toFixed(1)}s` : '—';
}

export const twoDigits = (n: number) => String(n).padStart(2, '0');

export function episodeTabLabel(job: Pick<Job, 'episodeIndex'>, position: number): string {
  return job.episodeIndex && job.episodeIndex > 0 ? `第${job.episodeIndex}集` : `主题${position + 1}`;
}

export function batchOptionLabel(batch: Batch): string {
  const s = batch.stats;
  return s ? `${nameInText(batch.name)}（${s.succeededClips ?? 0}/${s.totalClips ?? 0} 就绪）` : shortName(batch.name);
}

export interface RedoOffer {
  disabled: boolean;
  /** Shown under the button when disabled, and as its tooltip. */
  reason?: string;
  title: string;
  note?: string;
}

export function redoOffers(clip: Clip, ttsOn: boolean): Record<RedoKind, RedoOffer> {
  const chained = (clip.chainSeq ?? 0) > 0;
  const imageReason =
    clip.visualMode === 't2v'
      ? '文生视频模式没有关键帧，直接重出视频即可'
      : chained
        ? '续接镜的运动输入来自上一镜末帧，重出关键帧无效；换画面请重出视频'
        : undefined;
  const voiceReason = !ttsOn
    ? '人声随画面同步生成（R7 音画同出），换声音请用「重出视频」'
    : !hasVoiceableText(clip.text)
      ? '本镜没有可配音的台词（空台词或纯标点）'
      : undefined;
  return {
    image: { disabled: !!imageReason, reason: imageReason, title: imageReason ?? '按当前提示词重出这一镜的关键帧' },
    video: {
      disabled: false,
      title: '重出这一镜的视频；图缺失会自动先补图，完成后自动重跑本集合片',
      note: '图缺失会自动补图；完成后自动重跑本集合片。',
    },
    voice: { disabled: !!voiceReason, reason: voiceReason, title: voiceReason ?? '用批次默认音色重配这一镜的旁白，画面不动，随后重出成片' },
  };
}

/** Key presses meant for a text box, a list or an editable element are not the page's. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as HTMLElement).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
}

export const qcTone = (passed: boolean): Tone => (passed ? 'emerald' : 'red');
