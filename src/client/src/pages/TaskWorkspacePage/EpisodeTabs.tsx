import type { Job } from '@/lib/types';
import { cn } from '@/lib/utils';
import { episodeTitle } from './workspace';

/** One tab per episode; shown only when the task has more than one. */
export function EpisodeTabs({ jobs, current, onSelect }: { jobs: Job[]; current: number; onSelect: (index: number) => void }) {
  if (jobs.length <= 1) return null;
  return (
    <div className="flex shrink-0 gap-1 overflow-x-auto border-b px-4 py-1.5" role="tablist">
      {jobs.map((job, i) => (
        <button
          key={job.id}
          type="button"
          role="tab"
          aria-selected={i === current}
          className={cn(
            'max-w-[180px] shrink-0 truncate rounded-md px-3 py-1 text-xs transition-colors',
            i === current ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-accent',
          )}
          onClick={() => onSelect(i)}
        >
          {episodeTitle(job, i)}
        </button>
      ))}
    </div>
  );
}
