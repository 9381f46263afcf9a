// Small pieces the clip card's columns share.

import type { ReactNode } from 'react';
import { cn } from '@/lib/utils';

export const SMALL_BTN = 'h-6 gap-1 px-2 text-[11px] has-[>svg]:px-1.5 [&_svg:not([class*=size-])]:size-3';

/** A dashed box filling its column: what stands where no picture is yet. */
export function DashedBox({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <div className={cn('flex size-full flex-col items-center justify-center gap-1.5 rounded-lg border border-dashed p-2 text-center text-xs text-muted-foreground', className)}>
      {children}
    </div>
  );
}

/** A small caption laid over a picture. */
export function Tag({ className, children, title }: { className?: string; children: ReactNode; title?: string }) {
  return (
    <span title={title} className={cn('pointer-events-none absolute rounded bg-black/60 px-1.5 py-px text-[10px] font-medium text-white', className)}>
      {children}
    </span>
  );
}
