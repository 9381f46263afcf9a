// The one list of every task that the tasks, preparation and results pages show: the same
// read, the same events, so no page can show a task another has dropped, or miss one.

import { useCallback, useEffect, useRef, useState } from 'react';
import { loadAllBatches } from '@/lib/batches';
import type { TaskListEntry } from '@/lib/types';
import { wsOn, type BackendEvent } from '@/lib/ws';
import { useLatest, type LatestState } from './useLatest';
import { useLoadView } from './useLoadView';

/** Every event that can change a task or the list: each reloads it. */
export const TASK_EVENTS: readonly BackendEvent[] = ['batch:updated', 'batch:deleted', 'job:updated', 'clip:updated'];

/** Calls `handler` on every task event while the caller is mounted. */
export function useTaskEvents(handler: () => void) {
  useEffect(() => {
    const offs = TASK_EVENTS.map((event) => wsOn(event, handler));
    return () => offs.forEach((off) => off());
  }, [handler]);
}

export interface TaskList extends Pick<LatestState<TaskListEntry[]>, 'error' | 'reload' | 'mutate'> {
  /**
   * The tasks in the back end's order: the first page alone while the first whole read
   * runs, then the whole list; undefined before any, when the first read failed, and once
   * the back end is gone.
   */
  tasks: TaskListEntry[] | undefined;
  /** `tasks` is the whole list: only then may a page count it or act on all of it. */
  whole: boolean;
}

export function useTaskList(): TaskList {
  const [firstPage, setFirstPage] = useState<TaskListEntry[]>();
  const hasWhole = useRef(false);
  const load = useCallback(
    (signal: AbortSignal) =>
      loadAllBatches(signal, (rows) => {
        // Once a whole list is shown, reloads replace it whole.
        if (!signal.aborted && !hasWhole.current) setFirstPage(rows);
      }),
    [],
  );
  // A failed reload keeps the previous list; before any list the page says why.
  const { data, error, reload, reloadSoon, mutate } = useLatest('tasks', load);
  hasWhole.current = data !== undefined;
  useTaskEvents(reloadSoon);
  // The first page stands in for the list until the whole one is in, unless a read failed;
  // like every other load, it is not shown once the back end is gone.
  const view = useLoadView({ data: data ?? (error ? undefined : firstPage), error });
  const tasks = view.state === 'ready' ? view.data : undefined;
  return {
    tasks,
    whole: view.state === 'ready' && data !== undefined,
    error: view.state === 'failed' ? view.error : error,
    reload,
    mutate,
  };
}
