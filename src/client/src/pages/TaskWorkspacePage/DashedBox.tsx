import type { ReactNode } from 'react';
import { cn } from '@/lib/utils';

/** A dashed box filling its column: what stands where no picture is yet. */
export function DashedBox({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <div className={cn('flex size-full flex-col items-center justify-center gap-1.5 rounded-lg border border-dashed p-2 text-center text-xs text-muted-foreground', className)}>
      {children}
    </div>
  );
}
