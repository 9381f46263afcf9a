import type { MouseEvent } from 'react';
import { Loader2, Play, Square, Trash2 } from 'lucide-react';
import { CardOpenButton, OpenableCard } from '@/components/OpenableCard';
import { Badge, Button, ConfirmButton, batchStatusStyle, UserText } from '@/components/ui';
import { batchDisplayName, taskDeleteText } from '@/lib/labels';
import type { TaskListEntry } from '@/lib/types';
import { cn } from '@/lib/utils';
import { clipProgress, progressBarClass, taskAction, taskFacts } from './taskList';

/** The delete button's window: a second click within it deletes. */
export const DELETE_WINDOW_MS = 4_000;

export interface TaskCardProps {
  task: TaskListEntry;
  open: boolean;
  acting: boolean;
  /** One delete button of the list is armed at a time; the list keeps which. */
  deleteArmed: boolean;
  onDeleteArmedChange: (armed: boolean) => void;
  deleting: boolean;
  onOpen: () => void;
  onAct: () => void;
  onDelete: () => void;
}

/** Keeps a click on a control from opening the card. */
const stop = (e: MouseEvent) => e.stopPropagation();

export function TaskCard({ task, open, acting, deleteArmed, onDeleteArmedChange, deleting, onOpen, onAct, onDelete }: TaskCardProps) {
  const status = batchStatusStyle(task.status);
  const progress = clipProgress(task);
  const action = taskAction(task.status);
  return (
    <OpenableCard data-testid="task-card" data-task-id={task.id} open={open} onOpen={onOpen} className="text-left">
      <div className="flex items-center gap-2">
        <Badge className={status.className}>{status.label}</Badge>
        <CardOpenButton className="flex-1 truncate text-sm font-medium" aria-current={open || undefined}>
          <UserText>{batchDisplayName(task.name)}</UserText>
        </CardOpenButton>
        <span className="contents" onClick={stop}>
          <ConfirmButton
            needsBackend
            size="sm"
            variant="ghost"
            className="h-7 shrink-0"
            idleClassName="w-7 px-0 text-muted-foreground hover:text-destructive"
            title="删除该任务及其生成的图片 / 视频 / 音频"
            aria-label={deleteArmed ? `确认${taskDeleteText(task.name)}` : '删除'}
            windowMs={DELETE_WINDOW_MS}
            armed={deleteArmed}
            onArmedChange={onDeleteArmedChange}
            armedChildren="确认"
            disabled={deleting}
            onConfirm={onDelete}
          >
            {deleting ? <Loader2 className="animate-spin" /> : <Trash2 />}
          </ConfirmButton>
        </span>
      </div>
      <div className="flex flex-wrap gap-x-2 gap-y-0.5 text-[11px] tabular-nums text-muted-foreground">
        {taskFacts(task).map((f) => (
          <span key={f}>{f}</span>
        ))}
      </div>
      {progress !== null && (
        <div className="h-1 overflow-hidden rounded-full bg-muted" data-testid="task-progress">
          <div className={cn('h-full rounded-full', progressBarClass(task.status))} style={{ width: `${progress}%` }} />
        </div>
      )}
      {task.error?.message && (
        <p className="truncate rounded bg-destructive/10 px-2 py-1 text-[11px] text-destructive" title={task.error.message}>
          {task.error.message}
        </p>
      )}
      {action && (
        <div className="flex justify-end">
          <Button needsBackend size="sm" variant={action === 'start' ? 'default' : 'outline'} className="h-7" disabled={acting} onClick={(e) => {
              stop(e);
              onAct();
            }}>
            {acting ? <Loader2 className="animate-spin" /> : action === 'start' ? <Play /> : <Square />}
            {action === 'start' ? '开跑' : '暂停'}
          </Button>
        </div>
      )}
    </OpenableCard>
  );
}
