import * as React from 'react';
import { X } from 'lucide-react';
import { cn } from '@/lib/utils';
import { Button } from './button';

const WIDTHS = {
  lg: 'max-w-lg',
  '2xl': 'max-w-2xl',
  '3xl': 'max-w-3xl',
} as const;

export interface ModalProps {
  title: React.ReactNode;
  /** Without it there is no close button and the backdrop does nothing. */
  onClose?: () => void;
  width?: keyof typeof WIDTHS;
  className?: string;
  children?: React.ReactNode;
}

export function Modal({ title, onClose, width = 'lg', className, children }: ModalProps) {
  return (
    <div
      data-slot="modal-backdrop"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4 sm:p-6"
      onClick={onClose}
    >
      <div
        role="dialog"
        aria-modal="true"
        className={cn(
          'flex max-h-[85vh] w-full flex-col overflow-hidden rounded-xl border bg-card text-card-foreground shadow-2xl',
          WIDTHS[width],
          className,
        )}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-center gap-2 border-b px-4 py-2.5">
          <h2 className="min-w-0 flex-1 truncate text-[15px] font-semibold">{title}</h2>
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
