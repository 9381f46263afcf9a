// The episode's clips in a row along the bottom of the review page.

import { useEffect, useRef } from 'react';
import { VideoPlayer } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import { CLIP_STATUS_LABELS, labelOf } from '@/lib/labels';
import type { Clip } from '@/lib/types';
import { cn } from '@/lib/utils';
import { QC_DOT_COLORS, QC_DOT_NONE, twoDigits } from './review';

export interface FilmstripProps {
  clips: readonly Clip[];
  currentId: string | null;
  onSelect: (id: string) => void;
}

export function Filmstrip({ clips, currentId, onSelect }: FilmstripProps) {
  const strip = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!currentId) return;
    const tiles = strip.current?.querySelectorAll<HTMLElement>('[data-clip-id]') ?? [];
    const tile = Array.from(tiles).find((t) => t.dataset.clipId === currentId);
    tile?.scrollIntoView?.({ behavior: 'smooth', inline: 'center', block: 'nearest' });
  }, [currentId]);

  if (clips.length === 0) {
    return (
      <div className="flex h-[104px] shrink-0 items-center justify-center border-t text-sm text-muted-foreground">
        这一集还没有片段，回「分镜·出片」先拆分镜。
      </div>
    );
  }
  return (
    <div ref={strip} className="flex h-[104px] shrink-0 gap-2 overflow-x-auto border-t bg-card px-3 py-2" data-testid="filmstrip">
      {clips.map((clip, i) => {
        const keyframe = mediaUrl(clip.image?.path);
        const video = mediaUrl(clip.video?.path);
        const seconds = ((clip.durationMs ?? 0) / 1000).toFixed(1);
        const qc = typeof clip.qcState === 'string' ? QC_DOT_COLORS[clip.qcState] : undefined;
        return (
          <button
            key={clip.id}
            type="button"
            data-clip-id={clip.id}
            aria-current={clip.id === currentId}
            title={`片段 ${i + 1} · ${seconds}s\n${clip.text ?? ''}`}
            className={cn(
              'flex w-[108px] shrink-0 flex-col overflow-hidden rounded-md border text-left transition-colors hover:border-primary/60',
              clip.id === currentId && 'border-primary ring-2 ring-primary',
            )}
            onClick={() => onSelect(clip.id)}
          >
            <div className="relative flex h-[58px] items-center justify-center bg-black text-[11px] text-white/50">
              {keyframe ? (
                <img src={keyframe} alt="" loading="lazy" className="size-full object-cover" />
              ) : video ? (
                <VideoPlayer key={video} src={`${video}#t=0.1`} muted preload="metadata" className="size-full object-cover" />
              ) : (
                '空'
              )}
              <span className="absolute left-1 top-0.5 rounded bg-black/60 px-1 text-[10px] font-semibold text-white">{twoDigits(i + 1)}</span>
            </div>
            <div className="flex items-center gap-1 px-1.5 py-1 text-[10px] text-muted-foreground">
              <span className={cn('size-1.5 shrink-0 rounded-full', qc ?? QC_DOT_NONE)} data-testid="qc-dot" />
              <span className="truncate">{labelOf(CLIP_STATUS_LABELS, clip.status)}</span>
              <span className="ml-auto tabular-nums">{seconds}s</span>
            </div>
          </button>
        );
      })}
    </div>
  );
}
