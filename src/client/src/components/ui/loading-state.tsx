import { Loader2 } from 'lucide-react';
import { cn } from '@/lib/utils';

export interface LoadingStateProps {
  label?: string;
  /** Spacing and alignment of the place it stands in. */
  className?: string;
}

/** What a region shows while its first load is out: a turning spinner beside what is being loaded. */
export function LoadingState({ label = '加载中…', className }: LoadingStateProps) {
  return (
    <div className={cn('flex items-center justify-center gap-2 px-5 py-24 text-center text-sm text-muted-foreground', className)}>
      <Loader2 className="size-4 shrink-0 animate-spin" />
      {label}
    </div>
  );
}
