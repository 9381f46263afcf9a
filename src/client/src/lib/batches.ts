// Every task of the back end, for the pages that list them (tasks, preparation,
// results, the review's task switch). The back end hands its list out in pages,
// newest first; a list that stopped at the first page would hide the oldest
// tasks from its count, its search and a clear-all's confirmation.

import { localApi } from '@/lib/api';
import type { TaskListEntry } from '@/lib/types';

/**
 * The first page: what a page shows at once, before the rest has come. It and every part
 * stay below the back end's largest page (1000), which it refuses rather than cuts.
 */
export const BATCH_PAGE_SIZE = 100;
/** Entries of each later part, besides the one it repeats of the part before. */
const PART_SIZE = 500;
/** Parts asked for together while the end of the list is not in sight. */
const PARTS_AT_ONCE = 4;
/** Reads of a list that keeps changing under them before the load gives up. */
const MAX_READS = 5;
const CHANGING_TEXT = '任务列表在读取期间一直在变化，请稍后刷新';

/**
 * Part 0 is the first page; part k after it starts one entry early, on the last entry of
 * part k - 1, so that the two can be seen to join.
 */
const partStart = (part: number) => (part === 0 ? 0 : BATCH_PAGE_SIZE + (part - 1) * PART_SIZE - 1);
const partSize = (part: number) => (part === 0 ? BATCH_PAGE_SIZE : PART_SIZE + 1);
/**
 * Each entry as what a card reads of it (`view=card`), without the script and settings that
 * would make thousands of tasks megabytes on every opening; a back end that does not know
 * the field answers whole tasks, which read the same.
 */
const partPath = (part: number) => `/batches?view=card&pageSize=${partSize(part)}&offset=${partStart(part)}`;
/** Parts that hold `count` entries and the one after them, which shows the end. */
const partsFor = (count: number) => (count < BATCH_PAGE_SIZE ? 1 : 1 + Math.ceil((count + 1 - BATCH_PAGE_SIZE) / PART_SIZE));

/**
 * How many tasks the last whole read found. The lists are read again on every opening
 * and after every change, and the count seldom moves far between two reads: the next
 * read asks at once for every part that count fills and the one after it.
 */
let lastCount = 0;

/** One read: the tasks, and whether every part joined the one before it. */
async function readParts(signal: AbortSignal, known: number, onFirstPage?: (tasks: TaskListEntry[]) => void) {
  const tasks: TaskListEntry[] = [];
  let next = 0;
  // The first page goes alone: parts sent beside it would hold up its reply, and the first card.
  const afterFirst = known > 0 ? Math.max(partsFor(known) - 1, 1) : PARTS_AT_ONCE;
  for (let round = 1; ; round = next === 1 ? afterFirst : PARTS_AT_ONCE) {
    const replies = Array.from({ length: round }, (_, i) => localApi.get<TaskListEntry[]>(partPath(next + i), signal));
    // Those past the end are aborted unread.
    for (const reply of replies) reply.catch(() => undefined);
    for (const [i, reply] of replies.entries()) {
      const part = next + i;
      const rows = (await reply) ?? [];
      if (!Array.isArray(rows)) return { tasks, joined: false };
      if (part === 0) onFirstPage?.(rows);
      else if (rows[0]?.id !== tasks[tasks.length - 1].id) return { tasks, joined: false };
      for (let r = part === 0 ? 0 : 1; r < rows.length; r++) tasks.push(rows[r]);
      if (rows.length < partSize(part)) return { tasks, joined: true };
    }
    next += round;
  }
}

/**
 * Every task, in the back end's order. The first page comes alone to `onFirstPage` as soon
 * as it is in, and is asked for alone. Then every part the last count fills comes at once
 * (see `lastCount`); without one, four parts at a time until a short one.
 *
 * The parts are read by offset, and a task made or deleted while they are read shifts the
 * later ones: each part repeats the last entry of the one before, and where they do not
 * join the whole list is read again, so a read ends as one state of the back end's list,
 * never as pieces of two. Any failed part fails the whole load: a partial list must not
 * pass for all of them.
 */
export async function loadAllBatches(signal?: AbortSignal, onFirstPage?: (tasks: TaskListEntry[]) => void): Promise<TaskListEntry[]> {
  let known = lastCount;
  for (let read = 1; ; read++) {
    const own = new AbortController();
    const stop = () => own.abort(signal?.reason);
    if (signal?.aborted) stop();
    signal?.addEventListener('abort', stop);
    try {
      const { tasks, joined } = await readParts(own.signal, known, onFirstPage);
      if (joined) {
        lastCount = tasks.length;
        return tasks;
      }
      known = Math.max(known, tasks.length);
    } finally {
      own.abort();
      signal?.removeEventListener('abort', stop);
    }
    if (read === MAX_READS) throw new Error(CHANGING_TEXT);
  }
}

/** The list with `task` in place of the entry of the same id; the same list when it has none. */
export function replaceTask(list: TaskListEntry[], task: TaskListEntry): TaskListEntry[] {
  const at = list.findIndex((t) => t.id === task.id);
  if (at < 0) return list;
  const next = list.slice();
  next[at] = task;
  return next;
}
