import { Loader2, Play } from 'lucide-react';
import { Button } from '@/components/ui';
import { statusLine } from './prepRules';

export interface PrepFooterProps {
  error: string | null;
  status: string;
  progress: { total: number; bound: number };
  producible: boolean;
  busy: boolean;
  onStart: (skip: boolean) => void;
}

/** Always on screen: the last failure, where the preparation stands, and the way into production. */
export function PrepFooter({ error, status, progress, producible, busy, onStart }: PrepFooterProps) {
  const hasNeeds = progress.total > 0;
  return (
    <footer className="shrink-0 space-y-2 border-t bg-card px-5 py-3">
      {error && (
        <p role="alert" className="whitespace-pre-line text-xs text-destructive" data-testid="prep-error">
          {error}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <p className="min-w-0 flex-1 text-xs text-muted-foreground" data-testid="prep-status-line">
          {statusLine(status, progress.total, progress.bound)}
        </p>
        {hasNeeds && progress.bound < progress.total && (
          <Button
            needsBackend
            size="sm"
            variant="outline"
            disabled={busy || !producible}
            title={producible ? '跳过筹备，直接开跑' : '规划完成后才能开生产'}
            onClick={() => onStart(true)}
          >
            跳过筹备
          </Button>
        )}
        <Button needsBackend size="sm" disabled={busy || !producible} title={producible ? undefined : '规划完成后才能开生产'} onClick={() => onStart(false)}>
          {busy ? <Loader2 className="animate-spin" /> : <Play />}
          开始生产
        </Button>
      </div>
    </footer>
  );
}
