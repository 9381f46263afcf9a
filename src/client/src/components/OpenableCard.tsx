import type { ButtonHTMLAttributes, HTMLAttributes, MouseEvent } from 'react';
import { cn } from '@/lib/utils';

/** What a click may land on inside a card that is a control of its own. */
const CONTROL = 'a[href], button, input, select, textarea, label, summary, [role="button"], [contenteditable="true"]';

/**
 * Click handler of a card that opens as a whole: a click anywhere on it opens it, except
 * one on another control inside (its delete button, its action), which does only its own
 * thing. The card's open button is the control for the keyboard and screen readers; its
 * click (also the one the browser makes of Enter or Space) comes here too.
 */
export function openOnCardClick(onOpen: () => void) {
  return (e: MouseEvent<HTMLElement>) => {
    const control = e.target instanceof Element ? e.target.closest(CONTROL) : null;
    const inCard = control !== null && control !== e.currentTarget && e.currentTarget.contains(control);
    if (inCard && !control.hasAttribute('data-card-open')) return;
    onOpen();
  };
}

/** Marks the card whose open button holds the keyboard focus, as a focused control would be. */
export const CARD_FOCUS_RING = 'has-[[data-card-open]:focus-visible]:ring-2 has-[[data-card-open]:focus-visible]:ring-ring/50';

/**
 * The one control that opens its card, usually over the card's title. The card around it
 * is no control itself, so the card's other buttons stand beside this one, not inside a
 * button. It has no click handler of its own: its click reaches the card's.
 */
export function CardOpenButton({ className, children, ...rest }: Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onClick' | 'type'>) {
  return (
    <button {...rest} type="button" data-card-open="" className={cn('min-w-0 cursor-pointer text-left outline-none', className)}>
      {children}
    </button>
  );
}

export interface OpenableCardProps extends Omit<HTMLAttributes<HTMLDivElement>, 'onClick' | 'onKeyDown' | 'role' | 'tabIndex'> {
  /** Marks the card whose detail is showing. */
  open: boolean;
  onOpen: () => void;
}

/**
 * A list card that opens its item on a click anywhere on it; the keyboard opens it
 * through the `CardOpenButton` it holds (Enter or Space).
 */
export function OpenableCard({ open, onOpen, className, children, ...rest }: OpenableCardProps) {
  return (
    <div
      {...rest}
      onClick={openOnCardClick(onOpen)}
      className={cn(
        'cursor-pointer space-y-2 rounded-lg border bg-card p-3 transition-colors',
        'hover:border-primary/40',
        CARD_FOCUS_RING,
        open && 'border-primary bg-primary/5 ring-1 ring-primary/40',
        className,
      )}
    >
      {children}
    </div>
  );
}
