import type { ReactNode } from 'react';
import { cn } from '@/lib/utils';

/** A small caption laid over a picture. */
export function PictureTag({ className, children, title }: { className?: string; children: ReactNode; title?: string }) {
  return (
    <span title={title} className={cn('pointer-events-none absolute rounded bg-black/60 px-1.5 py-px text-[10px] font-medium text-white', className)}>
      {children}
    </span>
  );
}
