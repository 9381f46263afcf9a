import { useCallback, useMemo, useRef, useState } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { Boxes, Loader2 } from 'lucide-react';
import { CardOpenButton, OpenableCard } from '@/components/OpenableCard';
import { Badge, batchStatusStyle, UserText } from '@/components/ui';
import { replaceTask } from '@/lib/batches';
import { useTaskList } from '@/hooks/useTaskList';
import { batchDisplayName } from '@/lib/labels';
import type { Batch, TaskListEntry } from '@/lib/types';
import { planBindProgress } from '@/lib/asset-plan';
import { useRouteHeading } from '@/app/routeFocus';
import { prepTasks, sameCard, visiblePrepTasks } from './PrepPage/prepList';
import { selectedIdFromPath } from './TasksPage/taskList';
import { TaskListHeader } from './TasksPage/TaskListHeader';
import { TaskListUnloaded } from './TasksPage/TaskListUnloaded';
import { TaskSearchBox } from './TasksPage/TaskSearchBox';
import { WindowedTaskList } from '@/components/WindowedTaskList';
import type { PrepListLink } from './PrepPage/workspaceLink';

function PrepCard({ task, open, onOpen }: { task: TaskListEntry; open: boolean; onOpen: () => void }) {
  const status = batchStatusStyle(task.status);
  const { total, bound } = planBindProgress(task.assetPlan);
  return (
    <OpenableCard data-testid="prep-card" data-task-id={task.id} open={open} onOpen={onOpen}>
      <div className="flex items-center gap-2">
        <Badge className={status.className}>{status.label}</Badge>
        <CardOpenButton className="flex-1 truncate text-sm font-medium" aria-current={open || undefined}>
          <UserText>{batchDisplayName(task.name)}</UserText>
        </CardOpenButton>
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
    </OpenableCard>
  );
}

/** Tasks whose assets can be prepared; the selected one's workspace on the right. */
export function PrepPage() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const selectedId = selectedIdFromPath(pathname, '/prep');
  // Heads the page for the keyboard after a route change; its open task's detail heads it instead.
  const pageHeading = useRouteHeading(!selectedId);
  const { tasks: data, whole: loaded, error, reload, mutate } = useTaskList();
  const [search, setSearch] = useState('');

  // The workspace beside the list shows its task as it saves it; the list follows, and
  // drops list replies sent before (they may hold the task as it was before the save).
  const dataRef = useRef(data);
  // Not the first page alone: put in place, it would pass for the whole list.
  dataRef.current = loaded ? data : undefined;
  const showTask = useCallback(
    (task: Batch) => {
      const list = dataRef.current;
      if (list?.some((t) => t.id === task.id && !sameCard(t, task))) mutate((prev) => replaceTask(prev ?? list, task));
    },
    [mutate],
  );
  const link = useMemo<PrepListLink>(() => ({ showTask }), [showTask]);

  const visible = useMemo(() => visiblePrepTasks(prepTasks(data ?? []), search), [data, search]);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="prep-page">
      <header className="flex shrink-0 flex-wrap items-center gap-3 border-b px-5 py-3">
        <h1 ref={pageHeading} tabIndex={-1} className="text-lg font-semibold outline-none">筹备·定妆</h1>
        <p className="hidden text-xs text-muted-foreground 2xl:block">
          配置全剧所需的角色/场景/服装/道具/画风图像与角色音源，完成后开生产
        </p>
        <div className="ml-auto flex items-center gap-2">
          <TaskSearchBox className="w-[clamp(7rem,20vw,13rem)]" value={search} onChange={setSearch} />
          {loaded && (
            <span className="text-xs tabular-nums text-muted-foreground" data-testid="prep-count">
              {visible.length} 条待筹备
            </span>
          )}
        </div>
      </header>
      <div className="flex min-h-0 flex-1 gap-3 p-3">
        <aside aria-label="待筹备" className="flex w-80 shrink-0 flex-col overflow-hidden rounded-xl border bg-card/40">
          <TaskListHeader
            icon={<Boxes className="size-4 text-muted-foreground" />}
            title="待筹备"
            count={loaded ? visible.length : null}
          />
          <WindowedTaskList
            tasks={visible}
            estimate={74}
            gap="pb-2"
            placeholder={
              !loaded ? (
                <TaskListUnloaded error={error} onRetry={() => void reload()} />
              ) : (
                <div className="px-3 py-16 text-center text-sm text-muted-foreground">
                  <p>没有待筹备的任务</p>
                  <p className="mt-1 text-xs">到「选题·投料」导入内容就会进来</p>
                  <p className="mt-2 text-[11px] opacity-80">生产中/已完成的任务也会留在这里，可随时回来调图、换音源</p>
                </div>
              )
            }
          >
            {(task) => <PrepCard task={task} open={task.id === selectedId} onOpen={() => navigate(`/prep/${task.id}`)} />}
          </WindowedTaskList>
        </aside>
        <section className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-xl border bg-card">
          <Outlet context={link} />
        </section>
      </div>
    </div>
  );
}
