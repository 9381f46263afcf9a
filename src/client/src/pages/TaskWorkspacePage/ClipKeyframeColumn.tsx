// The clip card's first column: the keyframe, or the frame it inherits from
// the previous clip of its chain, or the ways to get one.

import { ImagePlus, Loader2 } from 'lucide-react';
import { Button } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import type { Clip } from '@/lib/types';
import { cn } from '@/lib/utils';
import type { PreviewKind } from './clipCard';
import { DashedBox } from './DashedBox';
import { PictureTag } from './PictureTag';
import { SMALL_BTN } from './smallButton';
import { HoverPreview } from './HoverPreview';
import { ProgressSlot } from './ProgressSlot';
import { isChainHead, isContinuation } from './clipCard';

export interface ClipKeyframeColumnProps {
  clip: Clip;
  prevClip?: Clip;
  /** Height of the media row. */
  height: number;
  producing: boolean;
  locked: boolean;
  onImage: () => void;
  onPickAsset: () => void;
  onPreview: (kind: PreviewKind, url: string, name: string) => void;
}

export function ClipKeyframeColumn({ clip, prevClip, height, producing, locked, onImage, onPickAsset, onPreview }: ClipKeyframeColumnProps) {
  const n = clip.index + 1;
  const keyframeUrl = mediaUrl(clip.image?.path);
  const genKeyframe = clip.status === 'image_pending';
  const head = isChainHead(clip);
  const continuation = isContinuation(clip, prevClip);
  const inheritedUrl = continuation ? mediaUrl(prevClip?.lastFrame?.path) : undefined;
  const isT2v = clip.visualMode === 't2v';

  return (
    <div className="flex min-w-0 flex-col gap-1.5" data-testid="keyframe-col">
      <div className="relative" style={{ height }}>
        {isT2v ? (
          <DashedBox>文生视频 · 无关键帧</DashedBox>
        ) : genKeyframe ? (
          <DashedBox className="border-amber-300 bg-amber-50/60 text-amber-700 dark:border-amber-800 dark:bg-amber-950/30 dark:text-amber-300">
            <Loader2 className="size-5 animate-spin" />
            生图中
          </DashedBox>
        ) : continuation && inheritedUrl ? (
          <>
            <HoverPreview
              src={inheritedUrl}
              kind="image"
              label={`片段 ${n} 承接帧（上镜末帧）`}
              className="size-full cursor-zoom-in overflow-hidden rounded-lg bg-black"
              onClick={() => onPreview('image', inheritedUrl, `片段 ${n} 承接帧（上镜末帧）`)}
            >
              <img src={inheritedUrl} alt={`片段 ${n} 承接帧`} className="size-full object-contain" />
            </HoverPreview>
            <PictureTag className="left-1.5 top-1.5">承接 #{(prevClip?.index ?? 0) + 1} 末帧</PictureTag>
            {producing && !keyframeUrl && (
              <span className="absolute bottom-1.5 left-1.5 inline-flex items-center gap-1 rounded bg-amber-500 px-1.5 py-px text-[10px] font-medium text-white">
                <Loader2 className="size-3 animate-spin" />
                参考板排队中
              </span>
            )}
            {keyframeUrl && (
              <button
                type="button"
                title="本镜参考板（i2v 的 ref_image_1）"
                className="absolute bottom-1.5 right-1.5 h-14 w-10 overflow-hidden rounded border-2 border-white/80 bg-black shadow"
                onClick={() => onPreview('image', keyframeUrl, `片段 ${n} 参考板`)}
              >
                <img src={keyframeUrl} alt={`片段 ${n} 参考板`} className="size-full object-cover" />
              </button>
            )}
          </>
        ) : producing && clip.status === 'pending' ? (
          <ProgressSlot label="排队生图" hint="等待前面的镜头" />
        ) : keyframeUrl ? (
          <>
            <HoverPreview
              src={keyframeUrl}
              kind="image"
              label={`片段 ${n} 关键帧`}
              className="size-full cursor-zoom-in overflow-hidden rounded-lg bg-black"
              onClick={() => onPreview('image', keyframeUrl, `片段 ${n} 关键帧`)}
            >
              <img src={keyframeUrl} alt={`片段 ${n} 关键帧`} className="size-full object-contain" />
            </HoverPreview>
            {head && <PictureTag className="left-1.5 top-1.5">链首 · 开场帧</PictureTag>}
          </>
        ) : (
          <DashedBox>
            <Button needsBackend size="sm" className={SMALL_BTN} disabled={locked} onClick={onImage}>
              <ImagePlus />
              AI 生成
            </Button>
            <span>或</span>
            <Button needsBackend variant="outline" size="sm" className={SMALL_BTN} title="从素材库选一张图直接作为本镜关键帧（跳过 AI 生图）" disabled={locked} onClick={onPickAsset}>
              选素材库图
            </Button>
          </DashedBox>
        )}
      </div>
      {((continuation && inheritedUrl) || keyframeUrl) && (
        <div className="flex gap-1.5">
          <Button
            needsBackend
            variant="outline"
            size="sm"
            className={cn(SMALL_BTN, 'flex-1')}
            title={continuation ? '重新生成本镜参考板（不影响上镜末帧锚点）' : '重新生成本镜关键帧'}
            disabled={locked}
            onClick={onImage}
          >
            重新生成
          </Button>
          <Button needsBackend variant="outline" size="sm" className={cn(SMALL_BTN, 'flex-1')} title="从素材库选一张图直接作为本镜关键帧（跳过 AI 生图）" disabled={locked} onClick={onPickAsset}>
            选素材库图
          </Button>
        </div>
      )}
    </div>
  );
}
