// Finished episode videos grouped by task, and the texts the results page shows.

import { shortDateTime } from '@/lib/labels';
import type { TaskListEntry } from '@/lib/types';

export interface EpisodeOutput {
  batchId: string;
  batchName: string;
  jobId: string;
  title?: string | null;
  episodeIndex?: number | null;
  episodeTotal?: number | null;
  actualDurationMs?: number | null;
  finishedAt?: string | null;
  output: { path: string; name: string; sizeBytes?: number | null };
  poster?: { path: string } | null;
}

const hasIndex = (o: EpisodeOutput) => typeof o.episodeIndex === 'number';

/** Numbered episodes first by number; ties and unnumbered ones by completion text. */
export function compareOutputs(a: EpisodeOutput, b: EpisodeOutput): number {
  if (hasIndex(a) !== hasIndex(b)) return hasIndex(a) ? -1 : 1;
  if (hasIndex(a) && a.episodeIndex !== b.episodeIndex) return (a.episodeIndex as number) - (b.episodeIndex as number);
  const ta = a.finishedAt ?? '';
  const tb = b.finishedAt ?? '';
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

export function groupOutputs(outputs: EpisodeOutput[]): Map<string, EpisodeOutput[]> {
  const groups = new Map<string, EpisodeOutput[]>();
  for (const o of outputs) {
    const list = groups.get(o.batchId);
    if (list) list.push(o);
    else groups.set(o.batchId, [o]);
  }
  for (const list of groups.values()) list.sort(compareOutputs);
  return groups;
}

export function visibleResultTasks<T extends TaskListEntry>(tasks: T[], search: string): T[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return tasks;
  return tasks.filter((t) => (t.name ?? '').toLowerCase().includes(needle));
}

/**
 * The selection to use: the current one while it is visible, else the first
 * visible task with outputs, else the first visible task; unchanged when
 * nothing is visible.
 */
export function autoSelect(visible: TaskListEntry[], selectedId: string | null, groups: Map<string, EpisodeOutput[]>): string | null {
  if (visible.length === 0 || visible.some((t) => t.id === selectedId)) return selectedId;
  return (visible.find((t) => (groups.get(t.id)?.length ?? 0) > 0) ?? visible[0]).id;
}

export function durationText(ms: number | null | undefined): string {
  if (!ms) return '—';
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}m${String(s % 60).padStart(2, '0')}s`;
}

export function timeText(iso: string | null | undefined): string {
  return iso ? shortDateTime(iso) : '—';
}

export function sizeText(sizeBytes: number | null | undefined): string {
  return sizeBytes ? ` · ${(sizeBytes / 1024 / 1024).toFixed(1)}MB` : '';
}

/** Episodes the task should yield: its planned count, else what it has. */
export function expectedEpisodes(task: TaskListEntry, outputs: number): number {
  const planned = task.stats?.totalJobs ?? 0;
  return planned > 0 ? planned : outputs;
}

/** Completion shown in the list: the last sorted output's, else the task's own. */
export function listTime(task: TaskListEntry, group: EpisodeOutput[] | undefined): string {
  const last = group?.[group.length - 1];
  return timeText(last?.finishedAt || task.finishedAt);
}

export function episodeBadge(o: EpisodeOutput): string | null {
  const total = o.episodeTotal ?? 0;
  return total > 1 ? `第 ${o.episodeIndex ?? '?'} 集 / 共 ${total} 集` : null;
}

export function outputTitle(o: EpisodeOutput): string {
  if (o.title) return o.title;
  if (typeof o.episodeIndex === 'number') return `第 ${o.episodeIndex} 集`;
  return o.batchName || '未命名成片';
}
