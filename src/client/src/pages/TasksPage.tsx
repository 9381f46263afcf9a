import { useEffect, useRef, useState } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { Clapperboard, Loader2, Trash2 } from 'lucide-react';
import { BATCH_STATUS, ConfirmButton } from '@/components/ui';
import { Select } from '@/components/ui/select';
import { useArmedRow } from '@/hooks/useArmedRow';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { useTaskList } from '@/hooks/useTaskList';
import type { BatchStatus } from '@/lib/types';
import { useRouteHeading } from '@/app/routeFocus';
import { TaskCard } from './TasksPage/TaskCard';
import { selectedIdFromPath, taskAction, visibleTasks } from './TasksPage/taskList';
import { TaskListHeader } from './TasksPage/TaskListHeader';
import { TaskListUnloaded } from './TasksPage/TaskListUnloaded';
import { TaskSearchBox } from './TasksPage/TaskSearchBox';
import { WindowedTaskList } from '@/components/WindowedTaskList';

const CLEAR_WINDOW_MS = 5_000;

/**
 * The task open in the right pane as of the latest render, and none once the page has
 * been left: a delete answered after the user went elsewhere must not bring them back.
 */
function useOpenTaskRef(selectedId: string | null) {
  const open = useRef(selectedId);
  open.current = selectedId;
  useEffect(() => {
    open.current = selectedId;
    return () => {
      open.current = null;
    };
  }, [selectedId]);
  return open;
}

/** Every production task on the left; the selected task's workspace on the right. */
export function TasksPage() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const selectedId = selectedIdFromPath(pathname, '/tasks');
  // Heads the page for the keyboard after a route change; its open task's detail heads it instead.
  const pageHeading = useRouteHeading(!selectedId);
  const openTask = useOpenTaskRef(selectedId);

  const taskList = useTaskList();
  const loaded = taskList.whole;
  const tasks = taskList.tasks ?? [];
  const [search, setSearch] = useState('');
  const [statusFilter, setStatusFilter] = useState<string>('all');
  const [actingId, setActingId] = useState<string | null>(null);
  const [errorTextShown, setErrorText] = useState<string | null>(null);
  const { armedId: deleteArmedId, armFor: armDelete } = useArmedRow();
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const [clearing, setClearing] = useState(false);
  // The tasks the clear-all button names while armed: it deletes those, not what came since.
  const [clearIds, setClearIds] = useState<string[] | null>(null);
  const [clearNotice, setClearNotice] = useState<string | null>(null);

  const act = async (id: string, status: string) => {
    const action = taskAction(status);
    if (!action) return;
    setActingId(id);
    try {
      await localApi.post(`/batches/${encodeURIComponent(id)}/${action === 'start' ? 'start' : 'cancel'}`, {});
      await taskList.reload();
    } catch (e) {
      setErrorText(errorText(e));
    } finally {
      setActingId(null);
    }
  };

  const remove = async (id: string) => {
    setDeletingId(id);
    try {
      await localApi.delete(`/batches/${encodeURIComponent(id)}`);
      taskList.mutate((list) => (list ?? []).filter((t) => t.id !== id));
      if (openTask.current === id) navigate('/tasks', { replace: true });
    } catch (e) {
      setErrorText(errorText(e));
    } finally {
      setDeletingId(null);
    }
  };

  const clearAll = async (ids: string[]) => {
    setClearing(true);
    setClearNotice(null);
    try {
      const reply = await localApi.delete<{ deleted?: number; kept?: number } | undefined>('/batches', undefined, { ids });
      const gone = new Set(ids);
      taskList.mutate((list) => (list ?? []).filter((t) => !gone.has(t.id)));
      const kept = reply?.kept ?? 0;
      if (kept > 0) {
        setClearNotice(`已清空 ${reply?.deleted ?? ids.length} 条；${kept} 条新任务不在确认的清单里，已保留`);
        void taskList.reload();
      }
      if (openTask.current && gone.has(openTask.current)) navigate('/tasks', { replace: true });
    } catch (e) {
      setErrorText(errorText(e));
    } finally {
      setClearing(false);
    }
  };

  const visible = visibleTasks(tasks, search, statusFilter);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="tasks-page">
      <header className="flex shrink-0 flex-wrap items-center gap-3 border-b px-5 py-3">
        <h1 ref={pageHeading} tabIndex={-1} className="text-lg font-semibold outline-none">分镜·出片</h1>
        <p className="hidden text-xs text-muted-foreground 2xl:block">一个内容 = 一个任务；点卡片进分镜工作区逐镜出片</p>
        <div className="ml-auto flex items-center gap-2">
          <TaskSearchBox className="w-[clamp(7rem,20vw,13rem)]" value={search} onChange={setSearch} />
          <div className="w-32">
            <Select aria-label="状态筛选" className="h-8 text-[13px]" value={statusFilter} onChange={(e) => setStatusFilter(e.target.value)}>
              <option value="all">全部状态</option>
              {(Object.keys(BATCH_STATUS) as BatchStatus[]).map((s) => (
                <option key={s} value={s}>
                  {BATCH_STATUS[s].label}
                </option>
              ))}
            </Select>
          </div>
          {loaded && (
            <span className="text-xs tabular-nums text-muted-foreground" data-testid="task-count">
              {visible.length} 个任务
            </span>
          )}
          {loaded && tasks.length > 0 && (
            // It names every task of the whole list, the ones filtered out included: those go.
            <ConfirmButton
              needsBackend
              size="sm"
              variant="outline"
              title="删除全部任务及其生成的图片 / 视频（用户素材库保留）"
              windowMs={CLEAR_WINDOW_MS}
              armedChildren={`确认清空 ${(clearIds ?? tasks).length} 条？再点一次`}
              disabled={clearing}
              onArmedChange={(armed) => setClearIds(armed ? tasks.map((t) => t.id) : null)}
              onConfirm={() => void clearAll(clearIds ?? tasks.map((t) => t.id))}
            >
              {clearing ? <Loader2 className="animate-spin" /> : <Trash2 />}
              清空历史
            </ConfirmButton>
          )}
        </div>
      </header>

      <div className="flex min-h-0 flex-1">
        <aside aria-label="任务列表" className="flex w-80 shrink-0 flex-col border-r">
          <TaskListHeader title="任务列表" count={loaded ? visible.length : null} />
          {errorTextShown && (
            <div role="alert" className="m-2 whitespace-pre-wrap rounded-md border border-red-200 bg-red-50 px-3 py-2 text-xs text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300">
              {errorTextShown}
            </div>
          )}
          {clearNotice && (
            <p role="status" className="m-2 rounded-md border bg-muted/50 px-3 py-2 text-xs text-muted-foreground">
              {clearNotice}
            </p>
          )}
          <WindowedTaskList
            tasks={visible}
            estimate={112}
            gap="pb-2"
            placeholder={
              !loaded ? (
                <TaskListUnloaded error={taskList.error} onRetry={() => void taskList.reload()} />
              ) : (
                <div className="px-3 py-16 text-center text-sm text-muted-foreground">
                  <p>还没有任务</p>
                  <p className="mt-1 text-xs">到「选题·投料」导入内容开始</p>
                </div>
              )
            }
          >
            {(task) => (
              <TaskCard
                task={task}
                open={task.id === selectedId}
                acting={actingId === task.id}
                deleteArmed={deleteArmedId === task.id}
                onDeleteArmedChange={armDelete(task.id)}
                deleting={deletingId === task.id}
                onOpen={() => navigate(`/tasks/${task.id}`)}
                onAct={() => void act(task.id, task.status)}
                onDelete={() => void remove(task.id)}
              />
            )}
          </WindowedTaskList>
        </aside>
        <section className="flex min-w-0 flex-1 flex-col">
          {selectedId ? (
            <Outlet />
          ) : (
            <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm text-muted-foreground">
              <Clapperboard className="size-10 opacity-60" strokeWidth={1.5} />
              点左侧任务，直接在右侧打开工作区
            </div>
          )}
        </section>
      </div>
    </div>
  );
}
