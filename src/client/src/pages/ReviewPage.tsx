// Clip review: judge one clip at a time and order redos. Content is edited
// in the storyboard workspace, not here.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { ArrowLeft, Film, LayoutList, Loader2, RefreshCw } from 'lucide-react';
import { useRouteHeading } from '@/app/routeFocus';
import { Button, LoadingState, Select } from '@/components/ui';
import { EpisodeTabs } from '@/components/EpisodeTabs';
import { RetryButton } from '@/components/ui/retry-button';
import { useLatest } from '@/hooks/useLatest';
import { useTaskState } from '@/hooks/useTaskState';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { JOB_STATUS_LABELS, labelOf } from '@/lib/labels';
import { indexQcReport, type QcReport } from '@/lib/qc';
import type { Batch } from '@/lib/types';
import { wsOn } from '@/lib/ws';
import { ClipSidePanel } from './ReviewPage/ClipSidePanel';
import { ClipViewer } from './ReviewPage/ClipViewer';
import { Filmstrip } from './ReviewPage/Filmstrip';
import {
  REDO_KIND_LABELS,
  batchOptionLabel,
  chooseBatchId,
  chooseClip,
  episodeTabLabel,
  isGenerating,
  isTypingTarget,
  type ClipChoice,
  type ClipView,
  type RedoKind,
} from './ReviewPage/review';

const POLL_MS = 2_500;
const RELOAD_EVENTS = ['clip:updated', 'job:updated', 'batch:updated'] as const;
const enc = encodeURIComponent;

function LoadFailed({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 py-24 text-center" data-testid="review-failed">
      <div className="font-medium">加载失败</div>
      <div className="text-sm text-muted-foreground">{error}</div>
      <RetryButton size="default" onClick={onRetry} />
    </div>
  );
}

export function ReviewPage() {
  const pageHeading = useRouteHeading();
  const { id } = useParams();
  const navigate = useNavigate();
  const location = useLocation();
  const [searchParams] = useSearchParams();
  const clipQuery = searchParams.get('clip');

  const [choice, setChoice] = useState<ClipChoice>({ episodeIndex: 0, selectedId: null, applied: null });
  const [view, setView] = useState<ClipView>('video');
  const [redo, setRedo] = useState<RedoKind | null>(null);
  // The word on a redo belongs to the batch it was ordered for: a reply that lands after
  // the user switched batches must not speak on the other batch's screen.
  const [notice, setNotice] = useTaskState<string | null>(id ?? '', null);
  const videoRef = useRef<HTMLVideoElement | null>(null);

  // The batch switch; a failure leaves it empty (and a bare /clips says so).
  const batchList = useLatest('batches', (signal) => localApi.get<Batch[]>('/batches', signal));
  const batches = batchList.data === undefined ? null : Array.isArray(batchList.data) ? batchList.data : [];

  // A bare /clips opens the most useful batch, keeping the query.
  useEffect(() => {
    if (id || !batches) return;
    const chosen = chooseBatchId(batches);
    if (chosen) navigate(`/clips/${enc(chosen)}${location.search}`, { replace: true });
  }, [id, batches, navigate, location.search]);

  // The batch of the route with its quality report; a failed report is no report.
  const loaded = useLatest(id ?? null, async (signal, key) => {
    const [b, report] = await Promise.allSettled([
      localApi.get<Batch>(`/batches/${enc(key)}`, signal),
      localApi.get<QcReport>(`/batches/${enc(key)}/qc`, signal),
    ]);
    if (b.status === 'rejected') throw b.reason;
    return { batch: b.value, report: report.status === 'fulfilled' ? (report.value ?? null) : null };
  });
  const { reload, reloadSoon } = loaded;
  // Switching batches keeps the previous one on screen until the new one arrives.
  const lastShown = useRef(loaded.data);
  if (loaded.data) lastShown.current = loaded.data;
  const shown = loaded.data ?? lastShown.current;
  const batch = shown?.batch ?? null;
  const qcReport = shown?.report ?? null;
  const error = loaded.error;
  const loading = loaded.data === undefined && error === null;

  useEffect(() => {
    if (!id) return;
    setChoice({ episodeIndex: 0, selectedId: null, applied: null });
    const offs = RELOAD_EVENTS.map((event) => wsOn(event, reloadSoon));
    return () => offs.forEach((off) => off());
  }, [id, reloadSoon]);

  const generating = isGenerating(batch);
  useEffect(() => {
    if (!id || !generating) return;
    const timer = setInterval(reloadSoon, POLL_MS);
    return () => clearInterval(timer);
  }, [id, generating, reloadSoon]);

  const jobs = useMemo(() => batch?.jobs ?? [], [batch]);
  useEffect(() => {
    setChoice((prev) => {
      const next = chooseClip(jobs, prev, clipQuery);
      return next.episodeIndex === prev.episodeIndex && next.selectedId === prev.selectedId && next.applied === prev.applied ? prev : next;
    });
  }, [jobs, choice.episodeIndex, choice.selectedId, clipQuery]);

  const current = jobs.length > 0 ? Math.min(choice.episodeIndex, jobs.length - 1) : 0;
  const episode = jobs[current];
  const clips = useMemo(() => episode?.clips ?? [], [episode]);
  const found = clips.findIndex((c) => c.id === choice.selectedId);
  const position = found >= 0 ? found : 0;
  const clip = clips[position];
  const qcIndex = useMemo(() => indexQcReport(qcReport), [qcReport]);

  const step = useCallback(
    (delta: number) => {
      if (clips.length === 0) return;
      const next = Math.max(0, Math.min(clips.length - 1, position + delta));
      // A step taken once the clips are on screen also settles the clip asked for by the
      // address, so that choice, applied a moment later, cannot undo the user's step.
      setChoice((prev) => ({ ...prev, selectedId: clips[next].id, applied: clipQuery ?? prev.applied }));
      videoRef.current?.pause();
    },
    [clips, position, clipQuery],
  );
  const stepRef = useRef(step);
  stepRef.current = step;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTypingTarget(e.target)) return;
      if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        e.preventDefault();
        stepRef.current(e.key === 'ArrowLeft' ? -1 : 1);
      } else if (e.key === ' ') {
        e.preventDefault();
        const v = videoRef.current;
        if (!v) return;
        if (v.paused) void v.play()?.catch(() => {});
        else v.pause();
      } else if (e.key === '1') setView('image');
      else if (e.key === '2') setView('video');
      else if (e.key === '3') setView('last');
    };
    // One listener for the page's life: a key pressed right after a render reaches the
    // newest step, not one left from an earlier render.
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const regenerate = async (kind: RedoKind) => {
    if (!clip || !batch) return;
    setRedo(kind);
    const label = REDO_KIND_LABELS[kind];
    const batchId = batch.id;
    setNotice(batchId, null);
    try {
      await localApi.post(`/batches/clips/${enc(clip.id)}/${kind}`, {});
      setNotice(batchId, `已提交重出${label}，生成完成后自动刷新`);
    } catch (e) {
      setNotice(batchId, `重出${label}失败：${errorText(e)}`);
    } finally {
      setRedo(null);
      void reload();
    }
  };

  // The route keeps its heading while it loads, so focus and screen readers land on the page's name.
  const placeholder = (label: string) => (
    <div className="flex flex-1 flex-col">
      <h1 ref={pageHeading} tabIndex={-1} className="sr-only">
        片段·审片
      </h1>
      <LoadingState label={label} className="flex-1" />
    </div>
  );

  if (!id) {
    if (batches && batches.length === 0) {
      return (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 py-24 text-center">
          <Film className="size-10 text-muted-foreground/60" strokeWidth={1.5} />
          <h1 ref={pageHeading} tabIndex={-1} className="font-medium outline-none">
            还没有任何任务
          </h1>
          <div className="text-sm text-muted-foreground">先去「分镜·出片」建任务并出片，再回来审片。</div>
          <Button variant="outline" onClick={() => navigate('/tasks')}>
            去分镜·出片
          </Button>
        </div>
      );
    }
    // Without the list there is nothing to search: say why instead of searching on.
    if (!batches && batchList.error) return <LoadFailed error={batchList.error} onRetry={() => void batchList.reload()} />;
    return placeholder('正在寻找最近的审片任务…');
  }
  if (error) return <LoadFailed error={error} onRetry={() => void reload()} />;
  if (loading && !batch) {
    return placeholder('加载中…');
  }

  const readyCount = clips.filter((c) => c.status === 'ready').length;
  const totalSeconds = clips.reduce((sum, c) => sum + (c.durationMs ?? 0), 0) / 1000;

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="review-page">
      <header className="flex h-12 shrink-0 items-center gap-2 border-b px-3">
        <Button variant="ghost" size="icon" className="size-8" title="返回任务列表" aria-label="返回任务列表" onClick={() => navigate('/tasks')}>
          <ArrowLeft />
        </Button>
        <h1 ref={pageHeading} tabIndex={-1} className="max-w-[240px] truncate text-sm font-semibold outline-none">
          {batch?.name || '—'}
        </h1>
        <span className="rounded bg-muted px-1.5 py-px text-[11px] text-muted-foreground" data-testid="raw-status">
          {batch?.status}
        </span>
        <EpisodeTabs
          jobs={jobs}
          current={current}
          onSelect={(i) => setChoice((prev) => ({ ...prev, episodeIndex: i, selectedId: null }))}
          label={(job, i) => (
            <>
              {episodeTabLabel(job, i)}
              <span className="ml-1 text-[10px] opacity-70">{labelOf(JOB_STATUS_LABELS, job.status)}</span>
            </>
          )}
          className="ml-2 min-w-0"
          tabClassName="px-2.5"
        />
        <div className="ml-auto flex shrink-0 items-center gap-2 text-xs text-muted-foreground">
          <span data-testid="ready-count">
            就绪 <span className="tabular-nums text-foreground">{readyCount}/{clips.length}</span>
          </span>
          {clips.length > 0 && <span className="tabular-nums">合计 {totalSeconds.toFixed(1)}s</span>}
          <div className="w-[180px]">
            <Select
              aria-label="切换审片任务"
              title="切换审片任务"
              className="h-8 pl-2 text-xs text-foreground"
              value={id}
              onChange={(e) => navigate(`/clips/${enc(e.target.value)}`)}
            >
              {(batches ?? []).map((b) => (
                <option key={b.id} value={b.id}>
                  {batchOptionLabel(b)}
                </option>
              ))}
            </Select>
          </div>
          <Button variant="outline" size="sm" onClick={() => navigate(`/tasks/${enc(id)}`)}>
            <LayoutList />
            去出片
          </Button>
          <Button variant="ghost" size="icon" className="size-8" title="刷新" aria-label="刷新" onClick={() => void reload()}>
            {generating ? <Loader2 className="animate-spin" /> : <RefreshCw />}
          </Button>
        </div>
      </header>
      {notice && (
        <div className="shrink-0 border-b bg-primary/10 px-4 py-1.5 text-xs text-primary" data-testid="review-notice">
          {notice}
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        <ClipViewer
          clip={clip}
          index={position}
          total={clips.length}
          view={view}
          onViewChange={setView}
          onPrev={() => step(-1)}
          onNext={() => step(1)}
          videoRef={videoRef}
          redoBusy={redo !== null}
          onRedoVideo={() => void regenerate('video')}
        />
        <ClipSidePanel
          clip={clip}
          index={position}
          total={clips.length}
          entry={clip ? qcIndex.byClip.get(clip.id) : undefined}
          ttsEnabled={batch?.defaults?.enableTts === true}
          busy={redo}
          onRegenerate={(kind) => void regenerate(kind)}
        />
      </div>
      <Filmstrip clips={clips} currentId={clip?.id ?? null} onSelect={(cid) => setChoice((prev) => ({ ...prev, selectedId: cid }))} />
    </div>
  );
}
