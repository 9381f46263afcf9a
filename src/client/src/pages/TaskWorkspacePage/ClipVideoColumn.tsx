// The clip card's third column: the video, its progress or failure, and the
// ways to order one.

import { RefreshCw } from 'lucide-react';
import { Button, VideoPlayer } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import type { Clip } from '@/lib/types';
import type { PreviewKind } from './clipCard';
import { SMALL_BTN } from './smallButton';
import { HoverPreview } from './HoverPreview';
import { ProgressSlot } from './ProgressSlot';

export interface ClipVideoColumnProps {
  clip: Clip;
  /** Height of the media row. */
  height: number;
  producing: boolean;
  busy: boolean;
  locked: boolean;
  onVideo: () => void;
  onPreview: (kind: PreviewKind, url: string, name: string) => void;
}

export function ClipVideoColumn({ clip, height, producing, busy, locked, onVideo, onPreview }: ClipVideoColumnProps) {
  const n = clip.index + 1;
  const keyframeUrl = mediaUrl(clip.image?.path);
  const videoUrl = mediaUrl(clip.video?.path);
  const lastFrameUrl = mediaUrl(clip.lastFrame?.path);
  const genVideo = clip.status === 'motion_pending';
  const stale = clip.data?.chainStale === true;
  const isT2v = clip.visualMode === 't2v';

  return (
    <div className="flex min-w-0 flex-col gap-1.5" data-testid="video-col">
      {stale && !genVideo && (
        <div className="flex items-center gap-2 rounded-md border border-amber-200 bg-amber-50 px-2 py-1 text-[11px] text-amber-700 dark:border-amber-900/60 dark:bg-amber-950/40 dark:text-amber-300">
          <span className="flex-1">需重出：上镜已重拍</span>
          <Button needsBackend variant="outline" size="sm" className={SMALL_BTN} disabled={locked} onClick={onVideo}>
            重出本镜
          </Button>
        </div>
      )}
      <div className="relative" style={{ height }}>
        {genVideo ? (
          <ProgressSlot label="出片中" hint="R7 渲染中…" />
        ) : videoUrl ? (
          <>
            <HoverPreview
              src={videoUrl}
              kind="video"
              label={`片段 ${n} · 悬停静音预览`}
              className="flex size-full items-center justify-center overflow-hidden rounded-lg bg-black"
              onClick={() => onPreview('video', videoUrl, `片段 ${n} 视频`)}
            >
              <VideoPlayer
                key={videoUrl}
                src={videoUrl}
                controls
                preload="metadata"
                className="max-h-full max-w-full"
                onClick={(e) => e.preventDefault()}
              />
            </HoverPreview>
            {lastFrameUrl && (
              <button
                type="button"
                title={`末帧 → 片段 ${n + 1} 开场`}
                className="absolute right-1.5 top-1.5 h-14 w-10 overflow-hidden rounded border-2 border-white/80 bg-black shadow"
                onClick={() => onPreview('image', lastFrameUrl, `片段 ${n} 末帧`)}
              >
                <img src={lastFrameUrl} alt={`片段 ${n} 末帧`} className="size-full object-cover" />
              </button>
            )}
          </>
        ) : clip.error ? (
          <div className="flex size-full flex-col items-center justify-center gap-2 rounded-lg border border-red-200 bg-red-50 p-3 text-center text-xs text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300">
            <span className="line-clamp-2 break-all">{clip.error.message}</span>
            <Button needsBackend variant="outline" size="sm" className={SMALL_BTN} disabled={busy} onClick={onVideo}>
              仅重试此格
            </Button>
          </div>
        ) : producing ? (
          <ProgressSlot label="排队出片" hint={keyframeUrl ? '等待前面的镜头' : '等本镜关键帧'} />
        ) : (
          <button
            type="button"
            className="flex size-full flex-col items-center justify-center gap-1.5 rounded-lg border border-dashed text-xs text-muted-foreground transition-colors hover:border-primary hover:text-primary disabled:pointer-events-none disabled:opacity-50"
            title={!keyframeUrl && !isT2v ? '先有本镜关键帧才能出片（首帧是 i2v 的参考图）' : undefined}
            disabled={(!keyframeUrl && !isT2v) || locked}
            onClick={onVideo}
          >
            <RefreshCw className="size-5" />
            {!keyframeUrl && !isT2v ? '需先出关键帧' : '生成视频'}
          </button>
        )}
      </div>
      {videoUrl && !genVideo && (
        <Button needsBackend variant="outline" size="sm" className={SMALL_BTN} title="重出本镜视频（关键帧不变）" disabled={locked} onClick={onVideo}>
          重出视频
        </Button>
      )}
    </div>
  );
}
