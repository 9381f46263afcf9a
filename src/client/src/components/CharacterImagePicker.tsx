// Chooses up to MAX_CHAR_REFS reference images of a character card from
// the library's character images.

import { useState } from 'react';
import { Check, Loader2 } from 'lucide-react';
import { ErrorNotice, Modal } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { localApi, mediaUrl } from '@/lib/api';
import { MAX_CHAR_REFS } from '@/lib/character-card';
import type { Asset, CharacterCard } from '@/lib/types';
import { cn } from '@/lib/utils';
import { PickerFooter, toggleCapped } from './AssetPickerModal';

interface PhotoTile {
  path: string;
  thumb?: string;
  name: string;
  remark: string;
}

export interface CharacterImagePickerProps {
  card: CharacterCard;
  /** Chosen paths in order; the caller stores them and closes the dialog. */
  onConfirm: (paths: string[]) => void;
  onClose: () => void;
}

const limitText = (max: number) => `最多选 ${max} 张 —— 先取消一张再选`;

/** One tile per file of every character asset, in reply order. */
function photoTiles(items: readonly Asset[] | undefined): PhotoTile[] {
  const tiles: PhotoTile[] = [];
  for (const asset of items ?? []) {
    for (const file of asset.files ?? []) {
      tiles.push({ path: file.path, thumb: mediaUrl(file.path), name: asset.name, remark: (asset.remark ?? '').trim() });
    }
  }
  return tiles;
}

export function CharacterImagePicker({ card, onConfirm, onClose }: CharacterImagePickerProps) {
  const library = useLatest('character-images', async (signal) => {
    const reply = await localApi.get<{ items?: Asset[] }>('/assets?type=character&pageSize=200', signal);
    return photoTiles(reply?.items);
  });
  // A failed load leaves an empty grid under its message.
  const tiles = library.data ?? (library.error !== null ? [] : null);
  // A card may hold more than the limit (older data); all stay selected until trimmed.
  const [selection, setSelection] = useState<string[]>(() => (card.images ?? []).map((img) => img.path));
  const [pickError, setPickError] = useState<string | null>(null);
  const error = pickError ?? library.error;

  const pick = (path: string) => {
    const next = toggleCapped(selection, path, MAX_CHAR_REFS, limitText);
    setSelection(next.selection);
    setPickError(next.error ?? null);
  };

  return (
    <Modal width="3xl" title={`为「${card.name}」挑定妆照（最多 ${MAX_CHAR_REFS} 张）`} onClose={onClose}>
      <div className="space-y-3" data-testid="character-image-picker">
        <p className="text-xs text-muted-foreground">
          图来自「素材库 · 角色」分类。第 1 张是主参考（正脸优先），生图 / i2v 时按这个顺序挂。
          想加新图先去素材库上传或 AI 生成。
        </p>
        {tiles === null ? (
          <div className="flex items-center justify-center gap-2 py-12 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" />
            加载素材库…
          </div>
        ) : tiles.length === 0 ? (
          <div className="rounded-lg border border-dashed py-12 text-center text-sm text-muted-foreground">
            素材库的「角色」分类里还没有图 —— 先去素材库上传或 AI 生成
          </div>
        ) : (
          <div className="grid max-h-[46vh] grid-cols-3 gap-2 overflow-y-auto pr-1 lg:grid-cols-4">
            {tiles.map((tile, i) => {
              const position = selection.indexOf(tile.path);
              return (
                <button
                  key={`${tile.path}:${i}`}
                  type="button"
                  data-testid="photo-tile"
                  aria-pressed={position >= 0}
                  onClick={() => pick(tile.path)}
                  className={cn(
                    'flex flex-col overflow-hidden rounded-lg border-2 bg-card text-left transition-colors',
                    position >= 0 ? 'border-primary' : 'border-transparent hover:border-primary/40',
                  )}
                >
                  <div className="relative aspect-square w-full overflow-hidden bg-muted">
                    {tile.thumb ? (
                      <img src={tile.thumb} alt={tile.name} loading="lazy" className="size-full object-cover" />
                    ) : (
                      <div className="flex size-full items-center justify-center text-xs text-muted-foreground">无预览</div>
                    )}
                    {position >= 0 && (
                      <span className="absolute left-1.5 top-1.5 flex size-6 items-center justify-center rounded-full bg-primary text-xs font-semibold text-primary-foreground">
                        {position + 1}
                      </span>
                    )}
                  </div>
                  <div className="min-w-0 px-1.5 py-1">
                    <p className="truncate text-xs font-medium">{tile.name}</p>
                    <p className="truncate text-[11px] text-muted-foreground">
                      {tile.remark || '（无备注 —— 建议在素材库里写清是谁）'}
                    </p>
                  </div>
                </button>
              );
            })}
          </div>
        )}
        {error && <ErrorNotice size="sm">{error}</ErrorNotice>}
        <PickerFooter count={selection.length} max={MAX_CHAR_REFS} onCancel={onClose} onConfirm={() => onConfirm([...selection])}>
          <Check />用这 {selection.length} 张
        </PickerFooter>
      </div>
    </Modal>
  );
}
