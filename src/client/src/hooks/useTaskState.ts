// State that belongs to one task (a report, a run's progress, busy flags).
// It starts afresh when the task changes, and an update made for a task the
// user has left (a late reply) is dropped instead of landing on the new one.

import { useCallback, useEffect, useRef, useState } from 'react';

type Update<T> = T | ((prev: T) => T);

/**
 * Returns the value for `taskId` and a setter that names the task it writes
 * for: `set(taskId, value)` does nothing unless `taskId` is still the shown task.
 */
export function useTaskState<T>(taskId: string, initial: T): [T, (forTask: string, next: Update<T>) => void] {
  const [entry, setEntry] = useState<{ taskId: string; value: T }>({ taskId, value: initial });
  const initialRef = useRef(initial);
  initialRef.current = initial;
  const isCurrent = useCurrentTask(taskId);

  const set = useCallback(
    (forTask: string, next: Update<T>) => {
      if (!isCurrent(forTask)) return;
      setEntry((e) => {
        const prev = e.taskId === forTask ? e.value : initialRef.current;
        const value = typeof next === 'function' ? (next as (p: T) => T)(prev) : next;
        return { taskId: forTask, value };
      });
    },
    [isCurrent],
  );

  // A task change resets the state during this render, so returning to an
  // earlier task never shows what was left there.
  if (entry.taskId !== taskId) setEntry({ taskId, value: initial });
  return [entry.taskId === taskId ? entry.value : initial, set];
}

/**
 * A stable test "is this still the task on screen?" for work that finishes
 * later (navigation after a request, a reply to apply). False after unmount.
 */
export function useCurrentTask(taskId: string): (id: string) => boolean {
  const current = useRef<string | null>(taskId);
  current.current = taskId;
  useEffect(() => {
    current.current = taskId;
    return () => {
      current.current = null;
    };
  }, [taskId]);
  return useCallback((id: string) => current.current === id, []);
}
