// The heading of a task list column: its title, its count once the list arrived, a hint.

import type { ReactNode } from 'react';
import { Badge } from '@/components/ui';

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
