import { useEffect, useRef, useState } from 'react';
import { ArrowRight, CircleCheck, CircleX, Clock, Loader2, Play, RefreshCw, TriangleAlert } from 'lucide-react';
import { Button } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { offerFocus } from '@/lib/focus';
import type { Batch } from '@/lib/types';
import { cn } from '@/lib/utils';
import { BATCH_POLL_MS, BATCH_POLL_RUNNING_MS, batchStage, formatElapsed, isBatchActive } from './batchStage';

export interface BatchProgressStripProps {
  batchId: string;
  onOpen: (batchId: string) => void;
  /**
   * The batch was created by the answer running now: its plan getting ready is news even
   * when the first read already finds it ready (a fast plan lands before that read).
   */
  justCreated?: boolean;
}

const getBatch = (signal: AbortSignal, id: string) => localApi.get<Batch>(`/batches/${encodeURIComponent(id)}`, signal);

/** Follows the batch the agent submitted, by polling, until it no longer moves on its own. */
export function BatchProgressStrip({ batchId, onOpen, justCreated = false }: BatchProgressStripProps) {
  // One loader for the first load, the polls, "刷新" and the cancel's reply: the newest wins,
  // and nothing sent for another batch id is shown.
  const latest = useLatest(batchId, getBatch);
  const { poll, mutate } = latest;
  const batch = latest.data ?? null;
  const [cancelling, setCancelling] = useState(false);
  // A failed cancel, kept with the batch it was for.
  const [cancelError, setCancelError] = useState<{ id: string; text: string } | null>(null);
  const error = (cancelError?.id === batchId ? cancelError.text : null) ?? latest.error ?? '';
  const [waited, setWaited] = useState(0);
  const firstShown = useRef(Date.now());

  const active = isBatchActive(batch);
  const status = batch?.status ?? null;
  // A failed poll says nothing: the next one follows.
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => void poll(), status === 'running' ? BATCH_POLL_RUNNING_MS : BATCH_POLL_MS);
    return () => clearInterval(timer);
  }, [batchId, active, status, poll]);

  useEffect(() => {
    if (!active) return;
    const tick = () => setWaited(Math.floor((Date.now() - firstShown.current) / 1000));
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [active]);

  const cancel = async () => {
    const id = batchId;
    setCancelling(true);
    try {
      const b = await localApi.post<Batch>(`/batches/${encodeURIComponent(id)}/cancel`, {});
      // Polls sent before the cancel answered are older than its reply.
      if (b) mutate(b, { key: id });
    } catch (e) {
      setCancelError({ id, text: errorText(e) });
    } finally {
      setCancelling(false);
    }
  };

  const refresh = () => void poll();

  const stage = batchStage(batch);
  // When the plan is ready the keyboard goes to the way on (to the preparation), unless
  // the user has put it somewhere else; a strip that appears already ready leaves it.
  const openRef = useRef<HTMLButtonElement>(null);
  const shownStage = useRef<{ id: string; stage: string | null }>({ id: batchId, stage: null });
  const stageName = stage?.stage ?? null;
  useEffect(() => {
    const before = shownStage.current;
    shownStage.current = { id: batchId, stage: stageName };
    const seenReady = before.stage === 'ready' || (before.stage === null && !justCreated);
    if (stageName !== 'ready' || before.id !== batchId || seenReady) return;
    offerFocus(openRef.current);
  }, [batchId, stageName, justCreated]);
  if (!stage) {
    return (
      <div className="flex shrink-0 items-center gap-2 border-t px-4 py-2 text-xs text-muted-foreground" data-testid="batch-strip" data-stage="loading">
        <Loader2 className="size-3.5 animate-spin" />
        正在读取批次状态…
      </div>
    );
  }

  const failed = stage.stage === 'failed';
  const done = stage.stage === 'done';
  const tone = failed ? 'destructive' : done ? 'emerald' : 'primary';
  const planningLike = status === 'planning' || status === 'draft';

  return (
    <div
      data-testid="batch-strip"
      data-stage={stage.stage}
      data-status={status ?? ''}
      className={cn(
        'shrink-0 border-t px-4 py-2',
        tone === 'destructive' && 'bg-destructive/5',
        tone === 'emerald' && 'bg-emerald-500/5',
        tone === 'primary' && 'bg-primary/5',
      )}
    >
      <div className="mx-auto flex max-w-4xl items-center gap-2 text-sm">
        <span className="shrink-0">
          {failed ? (
            <CircleX className="size-4 text-destructive" />
          ) : done ? (
            <CircleCheck className="size-4 text-emerald-600 dark:text-emerald-400" />
          ) : stage.stage === 'ready' ? (
            <CircleCheck className="size-4 text-primary" />
          ) : (
            <Loader2 className="size-4 animate-spin text-primary" />
          )}
        </span>
        <span className={cn('shrink-0 font-medium', failed && 'text-destructive')} data-testid="batch-title">
          {stage.title}
        </span>
        {active && (
          <span className="flex shrink-0 items-center gap-1 text-xs text-muted-foreground tabular-nums">
            <Clock className="size-3" />
            {`已等待 ${formatElapsed(waited)}`}
          </span>
        )}
        <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground" data-testid="batch-detail">
          {stage.detail}
        </span>
        <div className="flex shrink-0 items-center gap-1.5">
          {planningLike && (
            <Button needsBackend size="sm" variant="ghost" disabled={cancelling} onClick={() => void cancel()}>
              {cancelling ? <Loader2 className="animate-spin" /> : <CircleX />}
              取消规划
            </Button>
          )}
          {status === 'ready' && (
            <Button needsBackend size="sm" variant="outline" onClick={refresh}>
              <RefreshCw />
              刷新
            </Button>
          )}
          {stage.stage === 'ready' && (
            <Button ref={openRef} size="sm" onClick={() => onOpen(batchId)}>
              前往筹备·定妆
              <ArrowRight />
            </Button>
          )}
          {stage.stage === 'done' && (
            <Button size="sm" variant="outline" onClick={() => onOpen(batchId)}>
              查看成片
              <ArrowRight />
            </Button>
          )}
          {stage.stage === 'producing' && (
            <Button size="sm" variant="outline" onClick={() => onOpen(batchId)}>
              <Play />
              查看进度
            </Button>
          )}
        </div>
      </div>
      <div className="mx-auto mt-1.5 h-1 max-w-4xl overflow-hidden rounded-full bg-muted">
        {stage.indeterminate ? (
          <div className="h-full w-full animate-pulse rounded-full bg-primary/70" />
        ) : (
          <div
            data-testid="batch-bar"
            className={cn(
              'h-full rounded-full transition-[width] duration-500',
              tone === 'destructive' && 'bg-destructive',
              tone === 'emerald' && 'bg-emerald-500',
              tone === 'primary' && 'bg-primary',
            )}
            style={{ width: `${stage.percent}%` }}
          />
        )}
      </div>
      {error && (
        <div className="mx-auto mt-1 flex max-w-4xl items-center gap-1 text-xs text-destructive">
          <TriangleAlert className="size-3" />
          {error}
        </div>
      )}
    </div>
  );
}
