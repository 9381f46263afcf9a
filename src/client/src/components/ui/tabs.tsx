import { useRef, type KeyboardEvent, type ReactNode } from 'react';
import { cn } from '@/lib/utils';

export interface TabRowProps<K extends string | number> {
  /** The tabs in their order. */
  ids: readonly K[];
  value: K;
  onChange: (id: K) => void;
  /** The content of one tab. */
  renderTab: (id: K, selected: boolean) => ReactNode;
  /** Classes of every tab, then of the selected one or of the others. */
  tabClassName: string;
  selectedClassName: string;
  idleClassName: string;
  className?: string;
  'aria-label'?: string;
}

/**
 * A row of tabs with the keyboard of tabs: the row is one Tab stop (the selected tab);
 * the arrow keys move to the previous or next tab, wrapping, Home and End to the first
 * and the last; a tab reached by the keys is selected at once.
 */
export function TabRow<K extends string | number>({
  ids,
  value,
  onChange,
  renderTab,
  tabClassName,
  selectedClassName,
  idleClassName,
  className,
  ...rest
}: TabRowProps<K>) {
  const row = useRef<HTMLDivElement>(null);
  const onKeyDown = (e: KeyboardEvent) => {
    const at = ids.indexOf(value);
    const next =
      e.key === 'ArrowRight' ? (at + 1) % ids.length
      : e.key === 'ArrowLeft' ? (at - 1 + ids.length) % ids.length
      : e.key === 'Home' ? 0
      : e.key === 'End' ? ids.length - 1
      : null;
    if (next === null) return;
    // The keys belong to the row: a page's own use of the arrows (the next clip) does not see them.
    e.preventDefault();
    e.stopPropagation();
    onChange(ids[next]);
    row.current?.querySelectorAll<HTMLElement>('[role="tab"]')[next]?.focus();
  };
  return (
    <div ref={row} role="tablist" aria-label={rest['aria-label']} className={className} onKeyDown={onKeyDown}>
      {ids.map((id) => {
        const selected = id === value;
        return (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={selected}
            tabIndex={selected ? 0 : -1}
            className={cn(tabClassName, selected ? selectedClassName : idleClassName)}
            onClick={() => onChange(id)}
          >
            {renderTab(id, selected)}
          </button>
        );
      })}
    </div>
  );
}
