import { useRef, type ReactNode } from 'react';
import { WindowedRows } from '@/components/WindowedRows';
import { useWindowedList } from '@/hooks/useWindowedList';

/**
 * The scrolling column of a page that lists tasks: only the entries near its viewport are
 * rendered (and one that holds the focus), so hundreds of tasks cost what a screenful does.
 */
export function WindowedTaskList<T extends { id: string }>({
  tasks,
  estimate,
  gap,
  placeholder,
  children,
}: {
  tasks: readonly T[];
  /** Height of an entry not measured yet, its gap included, in pixels. */
  estimate: number;
  /** Padding class below every entry but the last: the gap between entries. */
  gap: string;
  /** Shown instead when there is no entry (the list not loaded yet, or nothing to list). */
  placeholder: ReactNode;
  children: (task: T) => ReactNode;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const list = useWindowedList({
    count: tasks.length,
    keyOf: (i) => tasks[i].id,
    estimate,
    scrollRef,
  });
  return (
    <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto p-2" data-testid="task-list-scroller">
      {tasks.length === 0 ? (
        placeholder
      ) : (
        <WindowedRows list={list} rowClassName={(i) => (i < tasks.length - 1 ? gap : undefined)}>
          {(i) => children(tasks[i])}
        </WindowedRows>
      )}
    </div>
  );
}
