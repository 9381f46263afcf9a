import type { ReactNode } from 'react';
import { TabRow } from './ui/tabs';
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
    <TabRow
      ids={jobs.map((_job, i) => i)}
      value={current}
      onChange={onSelect}
      aria-label="分集"
      className={cn('flex gap-1 overflow-x-auto', className)}
      tabClassName={cn('shrink-0 rounded-md py-1 text-xs transition-colors', tabClassName)}
      selectedClassName="bg-primary text-primary-foreground"
      idleClassName="text-muted-foreground hover:bg-accent"
      renderTab={(i) => label(jobs[i], i)}
    />
  );
}
