import { Loader2, TriangleAlert } from 'lucide-react';
import { useElapsedSeconds } from '@/hooks/useElapsedSeconds';
import { useBackendGone } from '@/lib/backend-status';
import { cn } from '@/lib/utils';
import { RetryButton } from './retry-button';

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

export interface LoadFailedProps {
  /** What the region would show, e.g. "任务列表". */
  what: string;
  error: string;
  /** Loads again; offered only while the back end lives. */
  onRetry?: () => void;
  className?: string;
}

/**
 * What a region shows in place of its content when its load failed, so that a failure never
 * reads as an empty list. While the back end is gone the frame's lasting notice already says
 * why and offers the restart: the region then only says it cannot load, without a second alert.
 */
export function LoadFailed({ what, error, onRetry, className }: LoadFailedProps) {
  const gone = useBackendGone();
  return (
    <div
      data-testid="load-failed"
      className={cn('flex flex-col items-center justify-center gap-2 px-5 py-16 text-center text-sm', className)}
    >
      {gone ? (
        <p className="text-muted-foreground">
          {what}无法加载<span className="mt-1 block text-xs">重启应用后可重新加载</span>
        </p>
      ) : (
        <p role="alert" className="flex max-w-prose items-start gap-2 whitespace-pre-wrap text-left text-destructive">
          <TriangleAlert className="mt-0.5 size-4 shrink-0" />
          <span className="min-w-0 break-words">
            {what}加载失败：{error}
          </span>
        </p>
      )}
      {onRetry && <RetryButton onClick={onRetry} />}
    </div>
  );
}
