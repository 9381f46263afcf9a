import { Badge, batchStatusBarClass, batchStatusStyle, UserText } from '@/components/ui';
import { batchDisplayName } from '@/lib/labels';
import type { TaskListEntry } from '@/lib/types';
import { cn } from '@/lib/utils';
import { expectedEpisodes, listTime, type EpisodeOutput } from './results';

export function StatusChip({ status }: { status: string }) {
  const s = batchStatusStyle(status);
  return <Badge className={cn('px-1.5 py-0 text-[11px]', s.className)}>{s.label}</Badge>;
}

/** One task of the results column: its status, how many episodes are out, and when the last one was. */
export function ResultTaskEntry({
  task,
  outputs,
  active,
  onSelect,
}: {
  task: TaskListEntry;
  /** The task's outputs in episode order. */
  outputs: EpisodeOutput[];
  active: boolean;
  onSelect: () => void;
}) {
  return (
    <button
      type="button"
      data-testid="result-task"
      data-task-id={task.id}
      onClick={onSelect}
      className={cn(
        'w-full space-y-1.5 rounded-lg border px-3 py-2 text-left transition-colors',
        active ? 'border-primary bg-primary/5 ring-1 ring-primary/40' : 'border-transparent hover:bg-accent',
      )}
    >
      <div className="flex items-center gap-2">
        <span className={cn('size-2 shrink-0 rounded-full', batchStatusBarClass(task.status))} />
        <span className={cn('min-w-0 flex-1 truncate text-sm font-medium', active && 'text-primary')}>
          <UserText>{batchDisplayName(task.name)}</UserText>
        </span>
        {outputs.length > 0 && <Badge variant="secondary" className="tabular-nums">{outputs.length} 集</Badge>}
      </div>
      <div className="flex items-center gap-2 text-[11px] tabular-nums text-muted-foreground">
        <StatusChip status={task.status} />
        <span>
          已出 {outputs.length}/{expectedEpisodes(task, outputs.length)}
        </span>
        <span className="ml-auto">{listTime(task, outputs)}</span>
      </div>
    </button>
  );
}
