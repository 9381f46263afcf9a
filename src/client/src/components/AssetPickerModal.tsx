// Library picker for one need of a task's asset plan, and the four-step
// production-flow indicator shown in the workspace headers.

import { Fragment } from 'react';
import { Link } from 'react-router-dom';
import { ErrorNotice, Modal } from '@/components/ui';
import { PickerFooter, PickTile, TileGrid, useCappedPick } from '@/components/TilePicker';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import { assetTypeInfo } from '@/lib/character-card';
import type { Asset, AssetType } from '@/lib/types';
import { cn } from '@/lib/utils';
import { nameInText } from '@/lib/userText';

export interface LibraryTile {
  id: string;
  thumb?: string;
  name: string;
  remark: string;
}

/** One tile per file of every asset, in reply order and file order. */
export function assetTiles(items: readonly Asset[] | null | undefined): LibraryTile[] {
  const tiles: LibraryTile[] = [];
  for (const asset of items ?? []) {
    for (const file of asset.files ?? []) {
      tiles.push({ id: asset.id, thumb: mediaUrl(file.path), name: asset.name, remark: (asset.remark ?? '').trim() });
    }
  }
  return tiles;
}

export const assetLimitText = (max: number) =>
  max === 1 ? '只能选 1 张 —— 先取消当前这张再换' : `最多选 ${max} 张 —— 先取消一张再选`;

export interface AssetPickerModalProps {
  type: AssetType;
  needName: string;
  max?: number;
  initial?: readonly string[];
  onConfirm: (ids: string[]) => void;
  onClose: () => void;
}

export function AssetPickerModal({ type, needName, max = 1, initial = [], onConfirm, onClose }: AssetPickerModalProps) {
  const label = assetTypeInfo(type)?.label ?? '素材';
  // Keyed by the type: its tiles only, loaded afresh when it changes.
  const library = useLatest(type, async (signal, key) => {
    const reply = await localApi.get<{ items?: Asset[] }>(`/assets?type=${encodeURIComponent(key)}&pageSize=200`, signal);
    return assetTiles(reply?.items);
  });
  const tiles = useLoadView(library);
  const { selection, error, pick } = useCappedPick({
    initial: () => initial.slice(0, max),
    max,
    limitText: assetLimitText,
    // A reload that failed over tiles shown; none shown says so in their place.
    loadError: tiles.state === 'ready' ? library.error : null,
  });

  return (
    <Modal width="3xl" title={`为「${nameInText(needName)}」挑${label}图`} onClose={onClose}>
      <div className="space-y-3" data-testid="asset-picker">
        <p className="text-xs text-muted-foreground">
          图来自「素材库 · {label}」分类，选中第 1 张为主参考。{max > 1 && `最多 ${max} 张。`}
          还缺图的话先去素材库上传或 AI 生成，再回来挑。
        </p>
        <TileGrid tiles={tiles} onRetry={() => void library.reload()} typeLabel={label} className="grid-cols-4 lg:grid-cols-5">
          {(tile, i) => {
            const position = selection.indexOf(tile.id);
            return (
              <PickTile
                key={`${tile.id}:${i}`}
                testId="asset-tile"
                thumb={tile.thumb}
                name={tile.name}
                remark={tile.remark}
                remarkFallback="（未备注）"
                noThumbText="无图"
                onClick={() => pick(tile.id)}
                selected={position >= 0}
                badge={
                  <span className="absolute left-1 top-1 rounded bg-primary px-1.5 py-0.5 text-[11px] font-semibold text-primary-foreground">
                    {position === 0 ? '主参考' : `#${position + 1}`}
                  </span>
                }
              />
            );
          }}
        </TileGrid>
        {error && <ErrorNotice>{error}</ErrorNotice>}
        <PickerFooter count={selection.length} max={max} onCancel={onClose} onConfirm={() => onConfirm([...selection])}>
          确定
        </PickerFooter>
      </div>
    </Modal>
  );
}

export type StageId = 'feed' | 'prep' | 'produce' | 'done';

export const STAGES: ReadonlyArray<{ id: StageId; label: string }> = [
  { id: 'feed', label: '选题·投料' },
  { id: 'prep', label: '筹备·定妆' },
  { id: 'produce', label: '分镜·出片' },
  { id: 'done', label: '成片·交付' },
];

export interface StageStepperProps {
  current: StageId;
  hrefFor?: (id: StageId) => string | null | undefined;
  className?: string;
}

export function StageStepper({ current, hrefFor, className }: StageStepperProps) {
  const currentIndex = STAGES.findIndex((s) => s.id === current);
  return (
    <nav aria-label="生产流程" className={cn('flex items-center gap-1', className)} data-testid="stage-stepper">
      {STAGES.map((stage, i) => {
        const isCurrent = i === currentIndex;
        const isBefore = i < currentIndex;
        const href = hrefFor?.(stage.id);
        const body = (
          <>
            <span
              className={cn(
                'flex size-5 items-center justify-center rounded-full text-[11px] font-semibold tabular-nums',
                isCurrent
                  ? 'bg-primary text-primary-foreground'
                  : isBefore
                    ? 'bg-primary/15 text-primary'
                    : 'bg-muted text-muted-foreground',
              )}
            >
              {i + 1}
            </span>
            <span
              className={cn(
                'whitespace-nowrap',
                isCurrent ? 'font-semibold text-primary' : isBefore ? 'text-primary/80' : 'text-muted-foreground',
              )}
            >
              {stage.label}
            </span>
          </>
        );
        const itemClass = cn(
          'flex items-center gap-1.5 rounded-md px-1.5 py-1 text-xs',
          isCurrent && 'ring-1 ring-inset ring-primary/40',
        );
        return (
          <Fragment key={stage.id}>
            {i > 0 && (
              <span
                aria-hidden
                data-testid="stage-line"
                className={cn('h-px w-4 shrink-0', i - 1 < currentIndex ? 'bg-primary/50' : 'bg-border')}
              />
            )}
            {href ? (
              <Link
                to={href}
                aria-current={isCurrent ? 'step' : undefined}
                className={cn(itemClass, !isCurrent && 'hover:bg-accent')}
              >
                {body}
              </Link>
            ) : (
              <span aria-current={isCurrent ? 'step' : undefined} className={cn(itemClass, 'cursor-default')}>
                {body}
              </span>
            )}
          </Fragment>
        );
      })}
    </nav>
  );
}
