import type { ReactNode } from 'react';
import { cn } from '@/lib/utils';

interface EpisodeTabsProps<J extends { id: string }> {
  jobs: J[];
  current: number;
  onSelect: (index: number) => void;
  /** What a tab says for the episode at this position. */
  label: (job: J, position: number) => ReactNode;
  /** Where the row sits on its page. */
  className?: string;
  tabClassName?: string;
}

/** One tab per episode of a task; shown only when the task has more than one. */
export function EpisodeTabs<J extends { id: string }>({ jobs, current, onSelect, label, className, tabClassName }: EpisodeTabsProps<J>) {
  if (jobs.length <= 1) return null;
  return (
    <div className={cn('flex gap-1 overflow-x-auto', className)} role="tablist">
      {jobs.map((job, i) => (
        <button
          key={job.id}
          type="button"
          role="tab"
          aria-selected={i === current}
          className={cn(
            'shrink-0 rounded-md py-1 text-xs transition-colors',
            i === current ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-accent',
            tabClassName,
          )}
          onClick={() => onSelect(i)}
        >
          {label(job, i)}
        </button>
      ))}
    </div>
  );
}
