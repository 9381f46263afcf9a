import { LoadFailed } from '@/components/ui';

/**
 * The list column before any list arrived: an empty column would read "no tasks"
 * while the list is only slow or the back end cannot be reached.
 */
export function TaskListUnloaded({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  if (!error) return <div className="px-3 py-16 text-center text-sm text-muted-foreground">加载任务…</div>;
  return <LoadFailed what="任务列表" error={error} onRetry={onRetry} className="px-3 text-xs" />;
}
