// Which tasks the preparation list shows and how far their asset plans are bound.

import type { AssetPlan, Batch, LibraryAssetType } from '@/lib/types';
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

const NEED_KINDS: readonly LibraryAssetType[] = ['character', 'outfit', 'scene', 'prop', 'style'];

/**
 * Needs of the plan and how many are bound: a character need by a card id
 * in `cast`, any other need by a non-empty list in `bound`.
 */
export function planBindProgress(plan: AssetPlan | null | undefined): { total: number; bound: number } {
  if (!plan) return { total: 0, bound: 0 };
  let total = 0;
  let bound = 0;
  for (const kind of NEED_KINDS) {
    for (const need of plan.needs?.[kind] ?? []) {
      total++;
      const done =
        kind === 'character' ? Boolean(plan.cast?.[need.name]) : (plan.bound?.[need.name]?.length ?? 0) > 0;
      if (done) bound++;
    }
  }
  return { total, bound };
}

export function prepTasks(tasks: Batch[]): Batch[] {
  return tasks.filter((t) => PREP_STATUSES.has(t.status));
}

export function visiblePrepTasks(tasks: Batch[], search: string): Batch[] {
  return tasks.filter((t) => matchesSearch(t.name, search));
}
