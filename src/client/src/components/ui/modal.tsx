import * as React from 'react';
import { X } from 'lucide-react';
import { cn } from '@/lib/utils';
import { Button } from './button';
import { pushOverlay } from './overlay-stack';

const WIDTHS = {
  lg: 'max-w-lg',
  '2xl': 'max-w-2xl',
  '3xl': 'max-w-3xl',
} as const;

export interface ModalProps {
  title: React.ReactNode;
  /** Without it there is no close button, and neither the backdrop nor Escape closes. */
  onClose?: () => void;
  width?: keyof typeof WIDTHS;
  className?: string;
  children?: React.ReactNode;
}

const TABBABLE = 'a[href], button, input, select, textarea, [tabindex]';

/** The controls Tab can reach in `root`, in document order. */
function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0,
  );
}

/** Tab and Shift+Tab go round the dialog's controls instead of on to the page behind it. */
function keepTabInside(panel: HTMLElement, e: KeyboardEvent) {
  const items = tabbables(panel);
  const active = document.activeElement;
  const outside = !(active instanceof HTMLElement) || active === panel || !panel.contains(active);
  const target = items.length === 0 ? panel : e.shiftKey ? items.at(-1)! : items[0];
  const atEdge = e.shiftKey ? active === items[0] : active === items.at(-1);
  if (items.length === 0 || outside || atEdge) {
    e.preventDefault();
    target.focus();
  }
}

export function Modal({ title, onClose, width = 'lg', className, children }: ModalProps) {
  const panel = React.useRef<HTMLDivElement>(null);
  // The dialog is named by its title, so a screen reader says what opened.
  const titleId = React.useId();
  const closeRef = React.useRef(onClose);
  closeRef.current = onClose;
  // A press that starts in a field and ends beside the panel (selecting text)
  // clicks the backdrop too; only a press that started there closes.
  const pressOnBackdrop = React.useRef(false);
  // Read while rendering, before a field inside takes the focus with autoFocus.
  const [opener] = React.useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  React.useEffect(() => {
    const overlay = pushOverlay();
    if (panel.current && !panel.current.contains(document.activeElement)) panel.current.focus();
    const onKey = (e: KeyboardEvent) => {
      // A key that ends an input-method composition is the input method's.
      if (e.isComposing || e.defaultPrevented || !overlay.isTop()) return;
      // WebKitGTK names Shift+Tab (the ISO_Left_Tab key) "Unidentified"; its code is still Tab.
      if ((e.key === 'Tab' || e.code === 'Tab') && panel.current) {
        keepTabInside(panel.current, e);
        return;
      }
      if (e.key !== 'Escape' || !closeRef.current) return;
      e.preventDefault();
      closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      overlay.remove();
      // Back to where the user was, when that is still on the page.
      if (opener?.isConnected && opener !== document.body) opener.focus();
    };
  }, [opener]);

  return (
    <div
      data-slot="modal-backdrop"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4 sm:p-6"
      onMouseDown={(e) => {
        pressOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        const fromBackdrop = pressOnBackdrop.current && e.target === e.currentTarget;
        pressOnBackdrop.current = false;
        if (fromBackdrop) onClose?.();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={cn(
          'flex max-h-[85vh] w-full flex-col overflow-hidden rounded-xl border bg-card text-card-foreground shadow-2xl outline-none',
          WIDTHS[width],
          className,
        )}
      >
        <div className="flex items-center gap-2 border-b px-4 py-2.5">
          <h2 id={titleId} className="min-w-0 flex-1 truncate text-[15px] font-semibold">
            {title}
          </h2>
          {onClose && (
            <Button variant="ghost" size="icon" className="size-8" aria-label="关闭" onClick={onClose}>
              <X />
            </Button>
          )}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto p-4 text-sm">{children}</div>
      </div>
    </div>
  );
}
