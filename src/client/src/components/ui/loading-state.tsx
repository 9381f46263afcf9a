import { Loader2 } from 'lucide-react';
import { useElapsedSeconds } from '@/hooks/useElapsedSeconds';
import { cn } from '@/lib/utils';

/** A first load still out after this long says so: a spinner alone looks the same after a second or a minute. */
export const SLOW_LOAD_MS = 4_000;

export interface LoadingStateProps {
  label?: string;
  /** Spacing and alignment of the place it stands in. */
  className?: string;
}

/** What a region shows while its first load is out: a turning spinner beside what is being loaded. */
export function LoadingState({ label = '加载中…', className }: LoadingStateProps) {
  const seconds = useElapsedSeconds();
  return (
    <div className={cn('flex flex-wrap items-center justify-center gap-2 px-5 py-24 text-center text-sm text-muted-foreground', className)}>
      <Loader2 className="size-4 shrink-0 animate-spin" />
      {label}
      {seconds * 1000 >= SLOW_LOAD_MS && (
        // Announced once; the count beside it only shows.
        <p role="status" className="basis-full text-xs" data-testid="loading-slow">
          仍在加载，比平时慢一些<span aria-hidden="true">（已等待 {seconds} 秒）</span>
        </p>
      )}
    </div>
  );
}
