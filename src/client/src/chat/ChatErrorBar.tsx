import type { HTMLAttributes } from 'react';
import { TriangleAlert, X } from 'lucide-react';
import { Button } from '@/components/ui';
import { RetryButton } from '@/components/ui/retry-button';
import { BACKEND_GONE_TEXT, useBackendGone } from '@/lib/backend-status';
import { cn } from '@/lib/utils';
import { isNetworkError, isRetryableChatError } from './chatErrors';

const NETWORK_ERROR_TEXT = '与本地后台服务的连接中断了（服务可能重启或退出），本轮已暂停，可直接重试。';

export interface ChatErrorBarProps extends Omit<HTMLAttributes<HTMLDivElement>, 'role'> {
  error: Error;
  /** Shown when the error carries no message of its own. */
  fallbackText: string;
  onDismiss: () => void;
  /** Asks again for the failed turn; offered only for errors a retry can fix. */
  onRetry: () => void;
  /** Smaller icon and retry button, for dialogs. */
  compact?: boolean;
}

/** The failed chat turn's reason, with retry (when it can help) and close. */
export function ChatErrorBar({ error, fallbackText, onDismiss, onRetry, compact = false, className, ...rest }: ChatErrorBarProps) {
  const gone = useBackendGone();
  return (
    <div {...rest} role="alert" className={cn('flex items-center gap-2 border-b px-4 py-2', className)}>
      <TriangleAlert className={cn('shrink-0', compact ? 'size-3.5' : 'size-4')} />
      <span className={cn('min-w-0 flex-1', !compact && 'break-words')}>
        {isNetworkError(error) ? (gone ? BACKEND_GONE_TEXT : NETWORK_ERROR_TEXT) : error.message || fallbackText}
      </span>
      {isRetryableChatError(error) && (
        <RetryButton
          className={compact ? 'h-7' : undefined}
          onClick={() => {
            onDismiss();
            onRetry();
          }}
        >
          重试本轮
        </RetryButton>
      )}
      <Button variant="ghost" size="icon" className="size-7" aria-label="关闭" onClick={onDismiss}>
        <X />
      </Button>
    </div>
  );
}
