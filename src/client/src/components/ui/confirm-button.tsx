import * as React from 'react';
import { cn } from '@/lib/utils';
import { Button, useActionDisabled, type ButtonProps } from './button';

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
  /** Tooltip once armed (the rest tooltip is `title`): name exactly what will be removed. */
  armedTitle?: string;
  /** Look once armed; destructive unless told. */
  armedVariant?: ButtonProps['variant'];
  /** Classes only at rest (e.g. a muted text colour that the armed look must not keep). */
  idleClassName?: string;
  /** How long the arming lasts before the button falls back; null keeps it until confirmed or cancelled. */
  windowMs?: number | null;
  /** False when nothing would be lost: then one click acts. */
  requireConfirm?: boolean;
  /**
   * The arming held by the caller, for lists where one row at a time may be
   * armed (arming another row moves the mark). Left out, the button keeps its own.
   */
  armed?: boolean;
  /** Every arming and disarming, controlled or not: a click, the window, a cancel, the confirmation, disabling or unmounting. */
  onArmedChange?: (armed: boolean) => void;
  /** Shown before the button while armed: what the removal keeps or loses. */
  armedNote?: React.ReactNode;
  /** While armed, a cancel button with this content follows; it puts the button back at rest. */
  cancelChildren?: React.ReactNode;
  cancelClassName?: string;
  /** Runs on the second click while armed. */
  onConfirm: () => void;
}

/**
 * A button that acts on its second click: the first one arms it for a short
 * window, during which it shows `armedChildren`; the window running out, a
 * cancel, or the button becoming disabled, puts it back at rest.
 */
export const ConfirmButton = React.forwardRef<HTMLButtonElement, ConfirmButtonProps>(function ConfirmButton(
  {
    children,
    armedChildren,
    armedTitle,
    armedVariant = 'destructive',
    idleClassName,
    windowMs = CONFIRM_WINDOW_MS,
    requireConfirm = true,
    armed: armedProp,
    onArmedChange,
    armedNote,
    cancelChildren,
    cancelClassName,
    onConfirm,
    variant,
    size,
    title,
    disabled: disabledProp,
    needsBackend,
    className,
    ...rest
  },
  ref,
) {
  const disabled = useActionDisabled(disabledProp, needsBackend);
  const [ownArmed, setOwnArmed] = React.useState(false);
  const armed = armedProp ?? ownArmed;
  const timer = React.useRef<ReturnType<typeof setTimeout>>();
  const armedRef = React.useRef(armed);
  armedRef.current = armed;
  const onArmedChangeRef = React.useRef(onArmedChange);
  onArmedChangeRef.current = onArmedChange;

  const setArmed = React.useCallback((next: boolean) => {
    setOwnArmed(next);
    onArmedChangeRef.current?.(next);
  }, []);

  // An arming that ends elsewhere (another button of the set armed) takes its window along.
  React.useEffect(() => {
    if (!armed) clearTimeout(timer.current);
  }, [armed]);
  React.useEffect(
    () => () => {
      clearTimeout(timer.current);
      // A caller-held arming would otherwise outlive the button (a row scrolled out of a windowed list).
      if (armedRef.current) onArmedChangeRef.current?.(false);
    },
    [],
  );
  React.useEffect(() => {
    if (disabled) {
      clearTimeout(timer.current);
      if (armedRef.current) setArmed(false);
    }
  }, [disabled, setArmed]);

  const click = (e: React.MouseEvent) => {
    if (armed && isRepeatClick(e)) return;
    clearTimeout(timer.current);
    if (!armed && requireConfirm) {
      setArmed(true);
      if (windowMs !== null) timer.current = setTimeout(() => setArmed(false), windowMs);
      return;
    }
    if (armed) setArmed(false);
    onConfirm();
  };

  // One shape armed or not, so the button keeps its element (and the focus) when it arms.
  return (
    <>
      {armed && armedNote !== undefined && (
        <span className="text-xs text-muted-foreground" data-testid="confirm-note">
          {armedNote}
        </span>
      )}
      <Button
        ref={ref}
        {...rest}
        size={size}
        data-armed={armed ? 'true' : undefined}
        variant={armed ? armedVariant : variant}
        className={cn(className, !armed && idleClassName)}
        title={armed ? (armedTitle ?? title) : title}
        disabled={disabled}
        onClick={click}
      >
        {armed ? armedChildren : children}
      </Button>
      {armed && cancelChildren !== undefined && (
        <Button
          type="button"
          size={size}
          variant="ghost"
          className={cancelClassName}
          onClick={() => {
            clearTimeout(timer.current);
            setArmed(false);
          }}
        >
          {cancelChildren}
        </Button>
      )}
    </>
  );
});
