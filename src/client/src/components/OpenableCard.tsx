import type { HTMLAttributes, KeyboardEvent } from 'react';
import { cn } from '@/lib/utils';

export interface OpenableCardProps extends Omit<HTMLAttributes<HTMLDivElement>, 'onClick' | 'onKeyDown' | 'role' | 'tabIndex'> {
  /** Marks the card whose detail is showing. */
  open: boolean;
  onOpen: () => void;
}

/**
 * Key handler of an element with the button role that holds controls of its
 * own: Enter or Space on the element itself activates it; keys pressed on a
 * control inside stay with that control (its Enter is its own click).
 */
export function activateOnKeys(onActivate: () => void) {
  return (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onActivate();
    }
  };
}

/**
 * A list card that opens its item on click, Enter or Space. Keys pressed on
 * controls inside the card stay with those controls.
 */
export function OpenableCard({ open, onOpen, className, children, ...rest }: OpenableCardProps) {
  const onKeyDown = activateOnKeys(onOpen);
  return (
    <div
      {...rest}
      role="button"
      tabIndex={0}
      onClick={onOpen}
      onKeyDown={onKeyDown}
      className={cn(
        'cursor-pointer space-y-2 rounded-lg border bg-card p-3 outline-none transition-colors',
        'hover:border-primary/40 focus-visible:ring-2 focus-visible:ring-ring/50',
        open && 'border-primary bg-primary/5 ring-1 ring-primary/40',
        className,
      )}
    >
      {children}
    </div>
  );
}
