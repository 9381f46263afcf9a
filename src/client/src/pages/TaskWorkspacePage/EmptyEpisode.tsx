import { Clapperboard, Loader2, Sparkles } from 'lucide-react';
import { Button } from '@/components/ui';
import { jobErrorText } from '@/lib/labels';
import type { Job } from '@/lib/types';
import { PlanningCard } from './Planning';
import { episodeTitle } from './workspace';

export interface EmptyEpisodeProps {
  /** The episode shown; none when the task has no episode yet. */
  episode: Job | undefined;
  position: number;
  planning: boolean;
  busy: boolean;
  /** Another episode of the task has clips. */
  othersHaveClips: boolean;
  onPlan: () => void;
}

/** An episode without clips: being planned, never planned, or failed with its reason. */
export function EmptyEpisode({ episode, position, planning, busy, othersHaveClips, onPlan }: EmptyEpisodeProps) {
  if (planning && !episode?.error) {
    return (
      <div className="py-10">
        <PlanningCard />
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-2 py-16 text-center text-sm" data-testid="empty-episode">
      <Clapperboard className="size-10 text-muted-foreground/60" strokeWidth={1.5} />
      {episode?.error ? (
        <>
          <div className="font-medium">{episodeTitle(episode, position)}分镜生成失败</div>
          <div className="text-xs text-red-600 dark:text-red-400">{jobErrorText(episode.error)}</div>
        </>
      ) : (
        <div className="font-medium">分镜还没生成</div>
      )}
      {othersHaveClips && <div className="text-xs text-muted-foreground">其他集已有分镜，可切上方标签查看</div>}
      <Button size="sm" className="mt-2" disabled={busy || planning} onClick={onPlan}>
        {busy ? <Loader2 className="animate-spin" /> : <Sparkles />}
        {episode?.error ? '只重规划本集' : '生成本集分镜'}
      </Button>
    </div>
  );
}
