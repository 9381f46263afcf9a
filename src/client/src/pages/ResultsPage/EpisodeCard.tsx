import { Clock, Play } from 'lucide-react';
import { Badge, VideoPlayer } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import { durationText, episodeBadge, outputTitle, sizeText, timeText, type EpisodeOutput } from './results';

/** One finished episode: poster (or the video's frame at 0.1 s), badges and facts; opens the preview. */
export function EpisodeCard({ output, onOpen }: { output: EpisodeOutput; onOpen: () => void }) {
  const badge = episodeBadge(output);
  const video = mediaUrl(output.output?.path);
  return (
    <button
      type="button"
      data-testid="episode-card"
      onClick={onOpen}
      className="group overflow-hidden rounded-xl border bg-card text-left shadow-xs transition-colors hover:border-primary/50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
    >
      <div className="relative h-44 bg-black">
        {output.poster?.path ? (
          <img src={mediaUrl(output.poster.path)} alt="" loading="lazy" className="size-full object-contain" />
        ) : (
          <VideoPlayer key={video} src={video ? `${video}#t=0.1` : undefined} muted playsInline preload="metadata" className="size-full object-contain" />
        )}
        <div className="absolute inset-0 flex items-center justify-center bg-black/0 transition-colors group-hover:bg-black/40">
          <span className="flex size-11 items-center justify-center rounded-full bg-white/90 text-black opacity-0 shadow-lg transition-opacity group-hover:opacity-100">
            <Play className="ml-0.5 size-5" fill="currentColor" />
          </span>
        </div>
        {badge && (
          <Badge className="absolute left-2 top-2 border-transparent bg-black/60 text-white">{badge}</Badge>
        )}
        <Badge className="absolute bottom-2 right-2 border-transparent bg-black/60 tabular-nums text-white">
          {durationText(output.actualDurationMs)}
        </Badge>
      </div>
      <div className="space-y-1 px-3 py-2.5">
        <div className="truncate text-sm font-medium">{outputTitle(output)}</div>
        <div className="flex items-center gap-1 text-[11px] tabular-nums text-muted-foreground">
          <Clock className="size-3" />
          {timeText(output.finishedAt)}
          {sizeText(output.output?.sizeBytes)}
        </div>
      </div>
    </button>
  );
}
