// Pieces shared by the pages that list tasks: the name search, the
// heading of the list column and what the column shows before a list arrived.
import type { ReactNode } from 'react';
import { Search } from 'lucide-react';
import { Badge, Input, LoadFailed } from '@/components/ui';
import { cn } from '@/lib/utils';

export function TaskSearchBox({
  value,
  onChange,
  className,
}: {
  value: string;
  onChange: (value: string) => void;
  /** Sets the width. */
  className?: string;
}) {
  return (
    <div className={cn('relative', className)}>
      <Search className="pointer-events-none absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
      <Input
        aria-label="搜索任务名"
        className="h-8 pl-8 text-[13px]"
        placeholder="搜索任务名…"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

export function TaskListHeader({
  icon,
  title,
  count,
  hint = '点击在右侧打开',
}: {
  icon?: ReactNode;
  title: string;
  /** Left out until the list has arrived: a 0 beside "加载任务…" would say there is nothing. */
  count: number | null;
  hint?: string;
}) {
  return (
    <div className="flex items-center gap-2 border-b px-3 py-2 text-sm">
      {icon}
      <span className="font-semibold">{title}</span>
      {count !== null && (
        <Badge variant="secondary" className="tabular-nums" data-testid="list-count">
          {count}
        </Badge>
      )}
      <span className="ml-auto text-[11px] text-muted-foreground">{hint}</span>
    </div>
  );
}

/**
 * The list column before any list arrived: an empty column would read "no tasks"
 * while the list is only slow or the back end cannot be reached.
 */
export function TaskListUnloaded({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  if (!error) return <div className="px-3 py-16 text-center text-sm text-muted-foreground">加载任务…</div>;
  return <LoadFailed what="任务列表" error={error} onRetry={onRetry} className="px-3 text-xs" />;
}
