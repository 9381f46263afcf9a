// The name search over a list of tasks.

import { Search } from 'lucide-react';
import { Input } from '@/components/ui';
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
