import { useCallback, useEffect, useState, type KeyboardEvent } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { Boxes, Loader2, Search } from 'lucide-react';
import { Badge, Input, batchStatusStyle } from '@/components/ui';
import { localApi } from '@/lib/api';
import { batchDisplayName } from '@/lib/labels';
import type { Batch } from '@/lib/types';
import { cn } from '@/lib/utils';
import { wsOn } from '@/lib/ws';
import { planBindProgress, prepTasks, visiblePrepTasks } from './PrepPage/prepList';
import { selectedIdFromPath } from './TasksPage/taskList';

const RELOAD_EVENTS = ['batch:updated', 'batch:deleted', 'job:updated'] as const;

function PrepCard({ task, open, onOpen }: { task: Batch; open: boolean; onOpen: () => void }) {
  const status = batchStatusStyle(task.status);
  const { total, bound } = planBindProgress(task.assetPlan);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onOpen();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="prep-card"
      data-task-id={task.id}
      onClick={onOpen}
      onKeyDown={onKeyDown}
      className={cn(
        'cursor-pointer space-y-2 rounded-lg border bg-card p-3 outline-none transition-colors',
        'hover:border-primary/40 focus-visible:ring-2 focus-visible:ring-ring/50',
        open && 'border-primary bg-primary/5 ring-1 ring-primary/40',
      )}
    >
      <div className="flex items-center gap-2">
        <Badge className={status.className}>{status.label}</Badge>
        <span className="min-w-0 flex-1 truncate text-sm font-medium">{batchDisplayName(task.name)}</span>
      </div>
      {total > 0 ? (
        <div className="flex items-center gap-2">
          <div className="h-1 flex-1 overflow-hidden rounded-full bg-muted">
            <div className="h-full rounded-full bg-primary" style={{ width: `${Math.round((bound / total) * 100)}%` }} />
          </div>
          <span className="text-[11px] tabular-nums text-muted-foreground">
            {bound}/{total}
          </span>
        </div>
      ) : task.status === 'planning' ? (
        <p className="flex items-center gap-1.5 text-[11px] text-muted-foreground">
          <Loader2 className="size-3 animate-spin" />
          分镜生成中，清单稍后给出
        </p>
      ) : (
        <p className="text-[11px] text-muted-foreground">AI 没给出素材清单</p>
      )}
    </div>
  );
}

/** Tasks whose assets can be prepared; the selected one's workspace on the right. */
export function PrepPage() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const selectedId = selectedIdFromPath(pathname, '/prep');
  const [tasks, setTasks] = useState<Batch[]>([]);
  const [search, setSearch] = useState('');

  const load = useCallback(async () => {
    try {
      const list = await localApi.get<Batch[]>('/batches?pageSize=100');
      setTasks(prepTasks(Array.isArray(list) ? list : []));
    } catch {
      // the previous list stays
    }
  }, []);

  useEffect(() => {
    void load();
    const offs = RELOAD_EVENTS.map((event) => wsOn(event, () => void load()));
    return () => offs.forEach((off) => off());
  }, [load]);

  const visible = visiblePrepTasks(tasks, search);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="prep-page">
      <header className="flex shrink-0 flex-wrap items-center gap-3 border-b px-5 py-3">
        <h1 className="text-lg font-semibold">筹备·定妆</h1>
        <p className="hidden text-xs text-muted-foreground 2xl:block">
          配置全剧所需的角色/场景/服装/道具/画风图像与角色音源，完成后开生产
        </p>
        <div className="ml-auto flex items-center gap-2">
          <div className="relative w-[clamp(7rem,20vw,13rem)]">
            <Search className="pointer-events-none absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
            <Input
              aria-label="搜索任务名"
              className="h-8 pl-8 text-[13px]"
              placeholder="搜索任务名…"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <span className="text-xs tabular-nums text-muted-foreground" data-testid="prep-count">
            {visible.length} 条待筹备
          </span>
        </div>
      </header>
      <div className="flex min-h-0 flex-1 gap-3 p-3">
        <aside className="flex w-80 shrink-0 flex-col overflow-hidden rounded-xl border bg-card/40">
          <div className="flex items-center gap-2 border-b px-3 py-2 text-sm">
            <Boxes className="size-4 text-muted-foreground" />
            <span className="font-semibold">待筹备</span>
            <Badge variant="secondary" className="tabular-nums">
              {visible.length}
            </Badge>
            <span className="ml-auto text-[11px] text-muted-foreground">点击在右侧打开</span>
          </div>
          <div className="min-h-0 flex-1 space-y-2 overflow-y-auto p-2">
            {visible.length === 0 ? (
              <div className="px-3 py-16 text-center text-sm text-muted-foreground">
                <p>没有待筹备的任务</p>
                <p className="mt-1 text-xs">到「选题·投料」导入内容就会进来</p>
                <p className="mt-2 text-[11px] opacity-80">生产中/已完成的任务也会留在这里，可随时回来调图、换音源</p>
              </div>
            ) : (
              visible.map((task) => (
                <PrepCard
                  key={task.id}
                  task={task}
                  open={task.id === selectedId}
                  onOpen={() => navigate(`/prep/${task.id}`)}
                />
              ))
            )}
          </div>
        </aside>
        <section className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-xl border bg-card">
          <Outlet />
        </section>
      </div>
    </div>
  );
}
