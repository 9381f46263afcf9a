// Which tasks the preparation list shows.

import type { Batch } from '@/lib/types';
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

export function prepTasks(tasks: Batch[]): Batch[] {
  return tasks.filter((t) => PREP_STATUSES.has(t.status));
}

export function visiblePrepTasks(tasks: Batch[], search: string): Batch[] {
  return tasks.filter((t) => matchesSearch(t.name, search));
}
