// Every task of the back end, for the pages that list them (tasks, preparation,
// results, the review's task switch). The back end hands its list out in pages,
// newest first; a list that stopped at the first page would hide the oldest
// tasks from its count, its search and a clear-all's confirmation.

import { localApi } from '@/lib/api';
import type { Batch } from '@/lib/types';

/** At most the back end's largest page (1000), which it refuses rather than cuts. */
export const BATCH_PAGE_SIZE = 100;
/** Pages asked for together after a full first page. */
const PAGES_AT_ONCE = 8;

const pagePath = (page: number) => `/batches?pageSize=${BATCH_PAGE_SIZE}&page=${page}`;

/**
 * How many tasks the last whole read found. The lists are read again on every opening
 * and after every change, and the count seldom moves far between two reads: the next
 * read asks at once for every page that count fills and the one after it, rather than
 * for the first page alone and the rest only once it has come back.
 */
let lastCount = 0;

/** Pages of the first round: those `lastCount` tasks fill, and the one that shows the end. */
const firstRound = () => Math.min(PAGES_AT_ONCE, Math.floor(lastCount / BATCH_PAGE_SIZE) + 1);

/**
 * Reads pages until a short page and answers the tasks in the back end's order, each
 * once. The first read comes page 1 alone (most users have fewer tasks than a page);
 * after a full one the next eight are asked for together, so up to 900 tasks take two
 * rounds of requests rather than a chain of one per page. Later reads ask for the pages
 * of the last count together in their first round (see `lastCount`). Pages past the end
 * come back empty.
 *
 * A task made while the pages are read shifts the later pages by one, and its repeat
 * is dropped. A page that brings nothing new ends the run too, so a back end that
 * answers every page with the same first page is read once. Any failed page fails the
 * whole load: a partial list must not pass for all of them.
 */
export async function loadAllBatches(signal?: AbortSignal): Promise<Batch[]> {
  const all: Batch[] = [];
  const seen = new Set<string>();
  /** Takes one page in order; false when it was the last. */
  const take = (reply: Batch[] | null | undefined): boolean => {
    const rows = Array.isArray(reply) ? reply : [];
    let added = 0;
    for (const task of rows) {
      if (!task || seen.has(task.id)) continue;
      seen.add(task.id);
      all.push(task);
      added++;
    }
    return rows.length >= BATCH_PAGE_SIZE && added > 0;
  };
  let next = 1;
  for (let round = firstRound(); ; round = PAGES_AT_ONCE) {
    const pages = Array.from({ length: round }, (_, i) => next + i);
    next += round;
    const replies = await Promise.all(pages.map((page) => localApi.get<Batch[]>(pagePath(page), signal)));
    for (const reply of replies) {
      if (take(reply)) continue;
      lastCount = all.length;
      return all;
    }
  }
}

/** The list with `task` in place of the entry of the same id; the same list when it has none. */
export function replaceTask(list: Batch[], task: Batch): Batch[] {
  const at = list.findIndex((t) => t.id === task.id);
  if (at < 0) return list;
  const next = list.slice();
  next[at] = task;
  return next;
}
