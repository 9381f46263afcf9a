import { useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { Clapperboard, Film, FolderOpen, Layers, Loader2, Plus, RefreshCw } from 'lucide-react';
import { Badge, Button, LoadFailed, LoadingState, Modal, UserText, VideoPlayer } from '@/components/ui';
import { localApi, mediaUrl } from '@/lib/api';
import { useLatest } from '@/hooks/useLatest';
import { useTaskEvents, useTaskList } from '@/hooks/useTaskList';
import { useLoadView } from '@/hooks/useLoadView';
import { batchDisplayName } from '@/lib/labels';
import { useRouteHeading } from '@/app/routeFocus';
import { EpisodeCard } from './ResultsPage/EpisodeCard';
import { ResultTaskEntry, StatusChip } from './ResultsPage/ResultTaskEntry';
import { TaskListHeader } from './TasksPage/TaskListHeader';
import { TaskSearchBox } from './TasksPage/TaskSearchBox';
import { WindowedTaskList } from '@/components/WindowedTaskList';
import {
  autoSelect,
  durationText,
  episodeBadge,
  groupOutputs,
  timeText,
  visibleResultTasks,
  type EpisodeOutput,
} from './ResultsPage/results';

const EMPTY_OUTPUTS: EpisodeOutput[] = [];
const NO_OUTPUTS: EpisodeOutput[] = [];

async function loadOutputs(signal: AbortSignal): Promise<EpisodeOutput[]> {
  const outs = await localApi.get<EpisodeOutput[]>('/batches/outputs', signal);
  return Array.isArray(outs) ? outs : [];
}

function PreviewDialog({ output, onClose }: { output: EpisodeOutput; onClose: () => void }) {
  const badge = episodeBadge(output);
  return (
    <Modal title={output.title || output.batchName || '成片预览'} width="3xl" onClose={onClose}>
      <VideoPlayer
        key={`${output.jobId}:${output.output?.path}`}
        src={mediaUrl(output.output?.path)}
        controls
        autoPlay
        className="max-h-[64vh] w-full rounded-lg bg-black"
      />
      <div className="mt-3 flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
        <Badge variant="secondary" className="tabular-nums">{durationText(output.actualDurationMs)}</Badge>
        {badge && <Badge variant="outline">{badge}</Badge>}
        <span className="text-foreground">{output.batchName}</span>
        <span>·</span>
        <span className="tabular-nums">{timeText(output.finishedAt)} 完成</span>
        <UserText className="font-mono">{output.output?.name ?? ''}</UserText>
        <Button asChild size="sm" variant="outline" className="ml-auto">
          <Link to={`/tasks/${output.batchId}`} onClick={onClose}>
            <FolderOpen />进工作区
          </Link>
        </Button>
      </div>
    </Modal>
  );
}

/** Finished episode videos by task, with a player. Read only. */
export function ResultsPage() {
  const pageHeading = useRouteHeading();
  // The tasks are the one task list; the episode outputs beside them follow the same events.
  // A failed reload shows its message and keeps what was shown; a load that never succeeded
  // (or lists the back end, gone, can no longer confirm) says so in their place.
  const taskList = useTaskList();
  const outputList = useLatest('results-outputs', loadOutputs);
  useTaskEvents(outputList.reloadSoon);
  const outputsView = useLoadView(outputList);
  const error = taskList.error ?? (outputsView.state === 'failed' ? outputsView.error : outputList.error);
  const tasks = outputsView.state === 'failed' ? null : (taskList.tasks ?? null);
  const outputs = outputsView.state === 'ready' ? outputsView.data : EMPTY_OUTPUTS;
  const whole = taskList.whole && outputsView.state === 'ready';
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState<EpisodeOutput | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  const refresh = async () => {
    setRefreshing(true);
    await Promise.all([taskList.reload(), outputList.reload()]);
    setRefreshing(false);
  };

  const groups = useMemo(() => groupOutputs(outputs), [outputs]);
  const visible = useMemo(() => visibleResultTasks(tasks ?? [], search), [tasks, search]);

  useEffect(() => {
    const next = autoSelect(visible, selectedId, groups);
    if (next !== selectedId) setSelectedId(next);
  }, [visible, selectedId, groups]);

  if (!tasks && !error) return <LoadingState label="加载成片…" />;

  const selected = visible.find((t) => t.id === selectedId) ?? null;
  const selectedOutputs = selected ? (groups.get(selected.id) ?? []) : [];

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="results-page">
      <header className="flex shrink-0 flex-wrap items-center gap-3 border-b px-5 py-3">
        <div className="min-w-0 flex-1">
          <h1 ref={pageHeading} tabIndex={-1} className="text-lg font-semibold outline-none">成片·交付</h1>
          {tasks && (
            <p className="text-xs text-muted-foreground" data-testid="results-summary">
              {whole && `${tasks.length} 个任务 · ${outputs.length} 集成片；`}点左侧任务看它的成片，点成片直接预览
            </p>
          )}
        </div>
        <TaskSearchBox className="w-48" value={search} onChange={setSearch} />
        <Button size="sm" variant="outline" needsBackend disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? <Loader2 className="animate-spin" /> : <RefreshCw />}刷新
        </Button>
      </header>

      {!tasks && error && <LoadFailed what="成片" error={error} onRetry={() => void refresh()} />}
      {tasks && error && (
        <div role="alert" className="mx-5 mt-3 whitespace-pre-wrap rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-xs text-destructive">
          {error}
        </div>
      )}

      {tasks && (
        <div className="flex min-h-0 flex-1">
          <aside aria-label="任务" className="flex w-72 shrink-0 flex-col border-r">
            <TaskListHeader icon={<Layers className="size-4 text-muted-foreground" />} title="任务" count={whole ? visible.length : null} hint="点击查看成片" />
            <WindowedTaskList
              tasks={visible}
              estimate={62}
              gap="pb-1"
              placeholder={
                <p className="px-3 py-12 text-center text-sm text-muted-foreground">
                  {search.trim() ? '没有匹配的任务' : '还没有任务'}
                </p>
              }
            >
              {(task) => (
                <ResultTaskEntry
                  task={task}
                  outputs={groups.get(task.id) ?? NO_OUTPUTS}
                  active={task.id === selectedId}
                  onSelect={() => setSelectedId(task.id)}
                />
              )}
            </WindowedTaskList>
            <div className="border-t p-2">
              <Button asChild size="sm" variant="outline" className="w-full">
                <Link to="/console">
                  <Plus />去选题·投料新建
                </Link>
              </Button>
            </div>
          </aside>

          <section className="min-w-0 flex-1 overflow-y-auto p-4">
            {selected ? (
              <div className="space-y-4">
                <div className="flex flex-wrap items-center gap-2">
                  <Clapperboard className="size-5 text-muted-foreground" />
                  <h2 className="min-w-0 truncate text-base font-semibold"><UserText>{batchDisplayName(selected.name)}</UserText></h2>
                  <StatusChip status={selected.status} />
                  <Badge variant="secondary" className="tabular-nums">{selectedOutputs.length} 集成片</Badge>
                  <Button asChild size="sm" variant="outline" className="ml-auto">
                    <Link to={`/tasks/${selected.id}`}>
                      <FolderOpen />进工作区
                    </Link>
                  </Button>
                </div>
                {selectedOutputs.length > 0 ? (
                  <div className="grid grid-cols-1 gap-4 lg:grid-cols-2 2xl:grid-cols-3">
                    {selectedOutputs.map((o) => (
                      <EpisodeCard key={o.jobId} output={o} onOpen={() => setPreviewing(o)} />
                    ))}
                  </div>
                ) : (
                  <div className="flex flex-col items-center gap-3 rounded-xl border border-dashed px-6 py-16 text-center text-sm text-muted-foreground">
                    <Film className="size-9 opacity-60" strokeWidth={1.5} />
                    <p className="font-medium text-foreground">这个任务还没有成片</p>
                    <p>
                      {selected.stats
                        ? `分镜 ${selected.stats.succeededClips ?? 0}/${selected.stats.totalClips ?? 0} 片段已就绪`
                        : '还没有分镜'}
                      {' —— 出片完成后会自动出现在这里'}
                    </p>
                    <Button asChild size="sm" variant="outline">
                      <Link to={`/tasks/${selected.id}`}>去工作区看进度</Link>
                    </Button>
                  </div>
                )}
              </div>
            ) : (
              <div className="flex h-full items-center justify-center text-sm text-muted-foreground">
                左侧没有任务 —— 到「选题·投料」导入内容开始生产
              </div>
            )}
          </section>
        </div>
      )}

      {previewing && <PreviewDialog output={previewing} onClose={() => setPreviewing(null)} />}
    </div>
  );
}
