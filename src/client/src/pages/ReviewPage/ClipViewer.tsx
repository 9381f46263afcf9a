// The dark stage that shows one clip's keyframe, video or last frame.

import { useState, type MutableRefObject, type ReactNode } from 'react';
import { Clapperboard, ChevronLeft, ChevronRight, FileX, ImageOff, Loader2, Volume2 } from 'lucide-react';
import { AudioPlayer, Button, TabRow, VideoPlayer } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import { isMediaFileMissing } from '@/lib/media-check';
import type { Clip } from '@/lib/types';
import { cn } from '@/lib/utils';
import { CLIP_PENDING_TEXTS, CLIP_VIEWS, formatClipSeconds, twoDigits, type ClipView } from './review';

export interface ClipViewerProps {
  clip?: Clip;
  index: number;
  total: number;
  view: ClipView;
  onViewChange: (view: ClipView) => void;
  onPrev: () => void;
  onNext: () => void;
  videoRef: MutableRefObject<HTMLVideoElement | null>;
  /** A redo is under way (any kind): the stage's redo waits for it. */
  redoBusy: boolean;
  /** The side panel's "重出视频", offered on the stage when the clip's video will not play. */
  onRedoVideo: () => void;
}

function Placeholder({ icon, text, hint, children }: { icon: ReactNode; text: string; hint: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 text-center text-white/70" data-testid="viewer-placeholder">
      {icon}
      <div className="text-sm">{text}</div>
      <div className="max-w-sm text-xs text-white/45">{hint}</div>
      {children}
    </div>
  );
}

/** Why the video of a clip state would not play, once the back end was asked. */
interface VideoFailure {
  /** The clip state whose player failed (see `playerKey`). */
  key: string;
  missing: boolean;
}

export function ClipViewer({ clip, index, total, view, onViewChange, onPrev, onNext, videoRef, redoBusy, onRedoVideo }: ClipViewerProps) {
  const keyframe = mediaUrl(clip?.image?.path);
  const video = mediaUrl(clip?.video?.path);
  const last = mediaUrl(clip?.lastFrame?.path);
  const audio = mediaUrl(clip?.audio?.path);
  const busy = clip?.status === 'image_pending' || clip?.status === 'motion_pending';
  const first = index <= 0;
  const lastPos = index >= total - 1;
  // A player for each video path and clip status: a redo that writes the file anew under the
  // same path brings the clip through another status, and so a fresh player.
  const playerKey = `${video}|${clip?.status}`;
  const [failure, setFailure] = useState<VideoFailure | null>(null);
  // Forgotten once the clip moves on (another clip, another status), even if it comes back.
  if (failure && failure.key !== playerKey) setFailure(null);
  const failed = failure?.key === playerKey ? failure : null;
  const videoFailed = (url: string, key: string) => {
    void isMediaFileMissing(url).then((missing) => setFailure({ key, missing }));
  };

  let stage: ReactNode = null;
  if (clip) {
    if (view === 'image') {
      stage = keyframe ? (
        <img src={keyframe} alt={`片段 ${index + 1} 关键帧`} className="max-h-full max-w-full object-contain" />
      ) : (
        <Placeholder icon={<ImageOff className="size-8" />} text="这一镜还没有关键帧" hint="在右侧点「重出关键帧」生成" />
      );
    } else if (view === 'last') {
      stage = last ? (
        <img src={last} alt={`片段 ${index + 1} 末帧`} className="max-h-full max-w-full object-contain" />
      ) : (
        <Placeholder icon={<ImageOff className="size-8" />} text="还没有末帧" hint="出片成功后自动提取，用于下一镜续接" />
      );
    } else if (video && failed) {
      stage = (
        <Placeholder
          icon={<FileX className="size-8" />}
          text={failed.missing ? '视频文件缺失' : '视频无法播放'}
          hint={failed.missing ? '这一镜的视频文件已被移动或删除，重出视频即可恢复' : '这一镜的视频文件可能已损坏，重出视频即可恢复'}
        >
          <Button size="sm" needsBackend className="mt-1" disabled={redoBusy} onClick={onRedoVideo}>
            <Clapperboard />
            重出视频
          </Button>
        </Placeholder>
      );
    } else if (video) {
      stage = (
        <VideoPlayer
          key={playerKey}
          onError={() => videoFailed(video, playerKey)}
          ref={videoRef}
          src={video}
          controls
          playsInline
          preload="metadata"
          className="max-h-full max-w-full"
          data-testid="viewer-video"
        />
      );
    } else {
      const hint = clip.status === 'failed' ? clip.error?.message || '出片失败，可在右侧重出' : '在右侧点「重出视频」出片';
      stage = (
        <Placeholder
          icon={<Loader2 className={cn('size-8', busy && 'animate-spin')} />}
          text={CLIP_PENDING_TEXTS[clip.status] ?? '这一镜还没有成片'}
          hint={hint}
        />
      );
    }
  }

  const navBtn = 'absolute top-1/2 z-10 flex size-10 -translate-y-1/2 items-center justify-center rounded-full bg-white/10 text-white transition hover:bg-white/20 disabled:pointer-events-none disabled:opacity-25';

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col bg-neutral-950 text-white" data-testid="clip-viewer">
      <div className="flex shrink-0 items-center gap-2 px-4 py-2 text-xs text-white/70">
        <span className="font-medium text-white" data-testid="viewer-position">
          片段 {twoDigits(index + 1)} <span className="font-normal opacity-60">/ {total}</span>
        </span>
        <span>·</span>
        <span className="tabular-nums">{formatClipSeconds(clip?.durationMs)}</span>
        {clip && (clip.chainSeq ?? 0) > 0 && (
          <span className="rounded bg-sky-500/20 px-1.5 py-px text-[11px] text-sky-300">续接镜 · 首帧来自上一镜末帧</span>
        )}
        <TabRow
          ids={CLIP_VIEWS.map((v) => v.id)}
          value={view}
          onChange={onViewChange}
          aria-label="查看内容"
          className="ml-auto flex gap-1"
          tabClassName="rounded-md px-2.5 py-1 text-xs transition-colors"
          selectedClassName="bg-white text-black"
          idleClassName="text-white/70 hover:bg-white/10"
          renderTab={(id) => CLIP_VIEWS.find((v) => v.id === id)?.label}
        />
      </div>
      <div className="relative flex min-h-0 flex-1 items-center justify-center px-16 py-2">
        <button type="button" className={cn(navBtn, 'left-3')} title="上一镜（←）" aria-label="上一镜" disabled={first} onClick={onPrev}>
          <ChevronLeft className="size-5" />
        </button>
        <div className="flex size-full min-h-0 items-center justify-center">{stage}</div>
        <button type="button" className={cn(navBtn, 'right-3')} title="下一镜（→）" aria-label="下一镜" disabled={lastPos} onClick={onNext}>
          <ChevronRight className="size-5" />
        </button>
      </div>
      {clip && (clip.text || audio) && (
        <div className="flex shrink-0 flex-col items-center gap-2 px-6 pb-3 pt-1">
          {clip.text && <p className="line-clamp-2 max-w-3xl text-center text-sm text-white/85">{clip.text}</p>}
          {audio && (
            <div className="flex items-center gap-2">
              <Volume2 className="size-4 text-white/60" />
              <AudioPlayer key={audio} src={audio} controls className="h-8 w-[300px]" />
            </div>
          )}
        </div>
      )}
    </div>
  );
}
