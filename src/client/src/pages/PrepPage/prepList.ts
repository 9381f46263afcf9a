// Which tasks the preparation list shows.

import { planBindProgress } from '@/lib/asset-plan';
import type { TaskListEntry } from '@/lib/types';
import { matchesSearch } from '../TasksPage/taskList';

/** Statuses whose asset preparation can be done or revisited. */
export const PREP_STATUSES: ReadonlySet<string> = new Set([
  'planning',
  'ready',
  'running',
  'paused',
  'succeeded',
  'partial',
  'failed',
]);

export function prepTasks<T extends TaskListEntry>(tasks: T[]): T[] {
  return tasks.filter((t) => PREP_STATUSES.has(t.status));
}

export function visiblePrepTasks<T extends TaskListEntry>(tasks: T[], search: string): T[] {
  return tasks.filter((t) => matchesSearch(t.name, search));
}

/** The card of `a` and the card of `b` read the same: name, status and bind figures. */
export function sameCard(a: TaskListEntry, b: TaskListEntry): boolean {
  const pa = planBindProgress(a.assetPlan);
  const pb = planBindProgress(b.assetPlan);
  return a.name === b.name && a.status === b.status && pa.total === pb.total && pa.bound === pb.bound;
}
