import { useState } from 'react';
import { Check } from 'lucide-react';
import { Button, ErrorNotice, LoadFailed, LoadingState, Modal } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import { ASSET_TYPES } from '@/lib/character-card';
import type { AssetList, LibraryAssetType } from '@/lib/types';
import { cn } from '@/lib/utils';

export interface PickedReference {
  path: string;
  name: string;
  url?: string;
}

export interface ReferenceImagePickerProps {
  defaultType: LibraryAssetType;
  excludePaths: readonly string[];
  remaining: number;
  onConfirm: (items: PickedReference[]) => void;
  onClose: () => void;
}

/** One tile per file, named after its asset; a path listed twice shows once. */
function referenceTiles(items: AssetList['items'] | undefined): PickedReference[] {
  const tiles: PickedReference[] = [];
  const seen = new Set<string>();
  for (const asset of items ?? []) {
    for (const file of asset.files ?? []) {
      if (!file?.path || seen.has(file.path)) continue;
      seen.add(file.path);
      tiles.push({ path: file.path, name: asset.name, url: mediaUrl(file.path) });
    }
  }
  return tiles;
}

/** Library images as one-off reference material for the next studio message. */
export function ReferenceImagePicker({ defaultType, excludePaths, remaining, onConfirm, onClose }: ReferenceImagePickerProps) {
  const [type, setType] = useState<LibraryAssetType>(defaultType);
  const [selected, setSelected] = useState<PickedReference[]>([]);
  // Keyed by the type: a reply for a type no longer shown is dropped.
  const library = useLatest(type, async (signal, key) => {
    const reply = await localApi.get<AssetList>(`/assets?type=${key}&pageSize=200`, signal);
    return referenceTiles(reply?.items);
  });
  // The tiles of the type shown before stay until the new type's arrive.
  const [tiles, setTiles] = useState<PickedReference[] | null>(null);
  if (library.data && library.data !== tiles) setTiles(library.data);
  const view = useLoadView(library);
  // A reload that failed over the tiles of its type; any other failure says so in their place.
  const error = view.state === 'ready' ? library.error : null;

  const toggle = (tile: PickedReference) => {
    setSelected((prev) => {
      if (prev.some((p) => p.path === tile.path)) return prev.filter((p) => p.path !== tile.path);
      if (prev.length >= remaining) return prev;
      return [...prev, tile];
    });
  };

  return (
    <Modal title="从素材库选参考图" width="2xl" onClose={onClose}>
      <div className="space-y-3" data-testid="reference-picker">
        <div className="flex flex-wrap gap-1.5">
          {ASSET_TYPES.map((t) => (
            <button
              key={t.type}
              type="button"
              aria-pressed={t.type === type}
              onClick={() => setType(t.type)}
              className={cn(
                'rounded-full border px-3 py-1 text-xs transition-colors',
                t.type === type ? 'border-primary bg-primary/10 text-primary' : 'hover:bg-accent',
              )}
            >
              {t.label}
            </button>
          ))}
        </div>
        <p className="text-xs text-muted-foreground">
          还可选 {Math.max(0, remaining - selected.length)} 张（原料不进素材库、不重复登记）
        </p>
        {error && <ErrorNotice>{error}</ErrorNotice>}
        {view.state === 'failed' ? (
          <LoadFailed what="素材" error={view.error} onRetry={() => void library.reload()} className="py-10" />
        ) : tiles === null ? (
          <LoadingState label="加载素材…" className="py-10" />
        ) : tiles.length === 0 ? (
          <p className="py-10 text-center text-muted-foreground">
            该分类还没有素材 —— 可先「上传图片」，或在 AI 出图工作台生成后保存
          </p>
        ) : (
          <div className="grid grid-cols-4 gap-2 sm:grid-cols-5">
            {tiles.map((tile) => {
              const attached = excludePaths.includes(tile.path);
              const chosen = selected.some((p) => p.path === tile.path);
              return (
                <button
                  key={tile.path}
                  type="button"
                  disabled={attached}
                  title={attached ? '已挂载' : tile.name}
                  aria-pressed={chosen}
                  data-testid="reference-tile"
                  onClick={() => toggle(tile)}
                  className={cn(
                    'relative aspect-square overflow-hidden rounded-md border bg-muted',
                    attached && 'opacity-40',
                    chosen && 'ring-2 ring-primary',
                  )}
                >
                  {tile.url && <img src={tile.url} alt={tile.name} className="size-full object-cover" />}
                  {chosen && (
                    <span className="absolute right-1 top-1 flex size-5 items-center justify-center rounded-full bg-primary text-primary-foreground">
                      <Check className="size-3" />
                    </span>
                  )}
                </button>
              );
            })}
          </div>
        )}
        <div className="flex items-center gap-2 border-t pt-3">
          <p className="min-w-0 flex-1 text-xs text-muted-foreground">选中的图只作为本次生图的参考原料，不会复制或重复入库</p>
          <Button variant="outline" size="sm" onClick={onClose}>
            取消
          </Button>
          <Button size="sm" disabled={selected.length === 0} onClick={() => onConfirm(selected)}>
            添加 {selected.length} 张
          </Button>
        </div>
      </div>
    </Modal>
  );
}
