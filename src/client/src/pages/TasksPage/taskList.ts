// Pure rules of the task list: selection from the address, filtering,
// the card's facts and progress, and which action a status offers.

import { shortDateTime } from '@/lib/labels';
import type { TaskListEntry } from '@/lib/types';

/** The id after "<base>/" up to the next slash; null on the list address itself. */
export function selectedIdFromPath(pathname: string, base: string): string | null {
  const prefix = `${base}/`;
  if (!pathname.startsWith(prefix)) return null;
  const id = pathname.slice(prefix.length).split('/')[0];
  return id === '' ? null : id;
}

/** Tasks whose name holds the trimmed search text, ignoring case. */
export function matchesSearch(name: string | null | undefined, search: string): boolean {
  const needle = search.trim().toLowerCase();
  return needle === '' || (name ?? '').toLowerCase().includes(needle);
}

export function visibleTasks<T extends TaskListEntry>(tasks: T[], search: string, statusFilter: string): T[] {
  return tasks.filter((t) => (statusFilter === 'all' || t.status === statusFilter) && matchesSearch(t.name, search));
}

/** The card's line of small facts; each is left out when its data is missing. */
export function taskFacts(task: TaskListEntry): string[] {
  const facts: string[] = [];
  if (task.createdAt) facts.push(shortDateTime(task.createdAt));
  const stats = task.stats ?? {};
  const total = stats.totalClips ?? 0;
  facts.push(total > 0 ? `片段 ${stats.succeededClips ?? 0}/${total}` : '尚未生成分镜');
  const durationMs = stats.actualDurationMs ?? 0;
  if (durationMs > 0) facts.push(`成片 ${Math.round(durationMs / 1000)}s`);
  if (typeof stats.estimatedCost === 'number' && stats.estimatedCost > 0) facts.push(`¥${stats.estimatedCost.toFixed(2)}`);
  const resolution = task.defaults?.resolution;
  if (resolution) {
    const ratio = task.defaults?.aspectRatio;
    facts.push(`${resolution.width}×${resolution.height}${ratio ? ` · ${ratio}` : ''}`);
  }
  return facts;
}

/** Percent of finished clips, capped at 100; null when there are no clips yet. */
export function clipProgress(task: TaskListEntry): number | null {
  const total = task.stats?.totalClips ?? 0;
  if (!(total > 0)) return null;
  return Math.min(100, Math.round(((task.stats?.succeededClips ?? 0) / total) * 100));
}

export function progressBarClass(status: string): string {
  if (status === 'failed') return 'bg-red-500';
  if (status === 'succeeded') return 'bg-emerald-500';
  return 'bg-primary';
}

const STARTABLE = new Set(['draft', 'ready', 'paused', 'partial', 'failed']);
const PAUSABLE = new Set(['running', 'planning']);

export type TaskAction = 'start' | 'pause' | null;

export function taskAction(status: string): TaskAction {
  if (STARTABLE.has(status)) return 'start';
  if (PAUSABLE.has(status)) return 'pause';
  return null;
}
