import * as React from 'react';
import { cn } from '@/lib/utils';
import { Button, type ButtonProps } from './button';

export const CONFIRM_WINDOW_MS = 5_000;

/**
 * The second click of a double click (or later ones of a triple click). It is
 * one gesture with the click that armed: it must not count as the confirmation.
 */
export const isRepeatClick = (e: { detail: number }) => e.detail > 1;

export interface ConfirmButtonProps extends Omit<ButtonProps, 'onClick' | 'children' | 'asChild'> {
  /** Content of the button at rest. */
  children: React.ReactNode;
  /** Content once armed: it should say what the second click will do. */
  armedChildren: React.ReactNode;
  /** Tooltip once armed (the rest tooltip is `title`). */
  armedTitle?: string;
  /** A line shown before the button while armed, e.g. what the removal leaves in place. */
  armedHint?: React.ReactNode;
  /** Look once armed; destructive unless told. */
  armedVariant?: ButtonProps['variant'];
  /** Classes only at rest (e.g. a muted text colour that the armed look must not keep). */
  idleClassName?: string;
  /** How long the arming lasts before the button falls back. */
  windowMs?: number;
  /** False when nothing would be lost: then one click acts. */
  requireConfirm?: boolean;
  /** Runs on the second click while armed. */
  onConfirm: () => void;
}

/**
 * A button that acts on its second click: the first one arms it for a short
 * window, during which it shows `armedChildren`; the window running out, or
 * the button becoming disabled, puts it back at rest.
 */
export const ConfirmButton = React.forwardRef<HTMLButtonElement, ConfirmButtonProps>(function ConfirmButton(
  {
    children,
    armedChildren,
    armedTitle,
    armedHint,
    armedVariant = 'destructive',
    idleClassName,
    windowMs = CONFIRM_WINDOW_MS,
    requireConfirm = true,
    onConfirm,
    variant,
    title,
    disabled,
    className,
    ...rest
  },
  ref,
) {
  const [armed, setArmed] = React.useState(false);
  const timer = React.useRef<ReturnType<typeof setTimeout>>();

  React.useEffect(() => () => clearTimeout(timer.current), []);
  React.useEffect(() => {
    if (disabled) {
      clearTimeout(timer.current);
      setArmed(false);
    }
  }, [disabled]);

  const click = (e: React.MouseEvent) => {
    if (armed && isRepeatClick(e)) return;
    clearTimeout(timer.current);
    if (!armed && requireConfirm) {
      setArmed(true);
      timer.current = setTimeout(() => setArmed(false), windowMs);
      return;
    }
    setArmed(false);
    onConfirm();
  };

  const button = (
    <Button
      ref={ref}
      {...rest}
      data-armed={armed ? 'true' : undefined}
      variant={armed ? armedVariant : variant}
      className={cn(className, !armed && idleClassName)}
      title={armed ? (armedTitle ?? title) : title}
      disabled={disabled}
      onClick={click}
    >
      {armed ? armedChildren : children}
    </Button>
  );
  if (!armedHint) return button;
  return (
    <>
      {armed && (
        <span className="text-xs text-muted-foreground" data-testid="confirm-hint">
          {armedHint}
        </span>
      )}
      {button}
    </>
  );
});
