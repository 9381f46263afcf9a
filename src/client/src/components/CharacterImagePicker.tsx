// Chooses up to MAX_CHAR_REFS reference images of a character card from
// the library's character images.

import { Check } from 'lucide-react';
import { ErrorNotice, Modal } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import { MAX_CHAR_REFS } from '@/lib/character-card';
import type { Asset, CharacterCard } from '@/lib/types';
import { PickerFooter, PickTile, TileGrid, useCappedPick } from './TilePicker';
import { nameInText } from '@/lib/userText';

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
  const tiles = useLoadView(library);
  const { selection, error, pick } = useCappedPick({
    // A card may hold more than the limit (older data); all stay selected until trimmed.
    initial: () => (card.images ?? []).map((img) => img.path),
    max: MAX_CHAR_REFS,
    limitText,
    // A reload that failed over tiles shown; none shown says so in their place.
    loadError: tiles.state === 'ready' ? library.error : null,
  });

  return (
    <Modal width="3xl" title={`为「${nameInText(card.name)}」挑定妆照（最多 ${MAX_CHAR_REFS} 张）`} onClose={onClose}>
      <div className="space-y-3" data-testid="character-image-picker">
        <p className="text-xs text-muted-foreground">
          图来自「素材库 · 角色」分类。第 1 张是主参考（正脸优先），生图 / i2v 时按这个顺序挂。
          想加新图先去素材库上传或 AI 生成。
        </p>
        <TileGrid tiles={tiles} onRetry={() => void library.reload()} typeLabel="角色" className="grid-cols-3 lg:grid-cols-4">
          {(tile, i) => {
            const position = selection.indexOf(tile.path);
            return (
              <PickTile
                key={`${tile.path}:${i}`}
                testId="photo-tile"
                thumb={tile.thumb}
                name={tile.name}
                remark={tile.remark}
                remarkFallback="（无备注 —— 建议在素材库里写清是谁）"
                noThumbText="无预览"
                onClick={() => pick(tile.path)}
                selected={position >= 0}
                badge={
                  <span className="absolute left-1.5 top-1.5 flex size-6 items-center justify-center rounded-full bg-primary text-xs font-semibold text-primary-foreground">
                    {position + 1}
                  </span>
                }
              />
            );
          }}
        </TileGrid>
        {error && <ErrorNotice size="sm">{error}</ErrorNotice>}
        <PickerFooter count={selection.length} max={MAX_CHAR_REFS} onCancel={onClose} onConfirm={() => onConfirm([...selection])}>
          <Check />用这 {selection.length} 张
        </PickerFooter>
      </div>
    </Modal>
  );
}
