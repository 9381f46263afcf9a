// Takes one library image as a clip's keyframe, skipping AI generation.

import { Button, ErrorNotice, LoadFailed, LoadingState, Modal, UserText } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import { ASSET_TYPES } from '@/lib/character-card';
import type { AssetList, Clip } from '@/lib/types';

interface LibraryImage {
  path: string;
  thumb?: string;
  name: string;
  remark: string;
}

/** Every file of every listed asset, type after type. */
function libraryImages(lists: ReadonlyArray<AssetList | undefined>): LibraryImage[] {
  const out: LibraryImage[] = [];
  for (const list of lists) {
    for (const asset of list?.items ?? []) {
      for (const file of asset.files ?? []) {
        if (!file?.path) continue;
        out.push({ path: file.path, thumb: mediaUrl(file.path), name: asset.name, remark: (asset.remark ?? '').trim() });
      }
    }
  }
  return out;
}

export interface KeyframeAssetPickerProps {
  clip: Clip;
  onClose: () => void;
  onPicked: (path: string) => void;
}

export function KeyframeAssetPicker({ clip, onClose, onPicked }: KeyframeAssetPickerProps) {
  const library = useLatest('library-images', async (signal) => {
    const lists = await Promise.all(ASSET_TYPES.map((t) => localApi.get<AssetList>(`/assets?type=${t.type}&pageSize=200`, signal)));
    return libraryImages(lists);
  });
  const view = useLoadView(library);
  const images = view.state === 'ready' ? view.data : null;
  // A reload that failed over a list shown; none shown says so in its place.
  const error = images ? library.error : null;

  return (
    <Modal title={`为片段 #${clip.index + 1} 选关键帧图`} width="3xl" onClose={onClose}>
      <p className="mb-3 text-xs leading-relaxed text-muted-foreground">
        选一张素材库图直接作为本镜关键帧 —— 生产时跳过 AI 生图，直接把这张图送进图生视频。
        适合：场景图本身就是完整画面、或你已经有一张满意的图想直接用。
      </p>
      {error && <ErrorNotice className="mb-3">{error}</ErrorNotice>}
      {view.state === 'failed' ? (
        <LoadFailed what="素材库" error={view.error} onRetry={() => void library.reload()} className="py-12" />
      ) : images === null ? (
        <LoadingState label="加载素材库…" className="py-12" />
      ) : images.length === 0 ? (
        <div className="py-12 text-center text-sm text-muted-foreground">素材库还没有图 —— 先去素材库上传或 AI 生成</div>
      ) : (
        <div className="grid max-h-[55vh] grid-cols-3 gap-2 overflow-y-auto lg:grid-cols-4" data-testid="keyframe-picker-grid">
          {images.map((img, i) => (
            <button
              key={`${img.path}-${i}`}
              type="button"
              className="overflow-hidden rounded-lg border text-left transition-colors hover:border-primary"
              onClick={() => {
                onClose();
                onPicked(img.path);
              }}
            >
              <div className="flex aspect-square items-center justify-center bg-muted">
                {img.thumb ? (
                  <img src={img.thumb} alt={img.name} loading="lazy" className="size-full object-cover" />
                ) : (
                  <span className="text-xs text-muted-foreground">无预览</span>
                )}
              </div>
              <div className="px-2 py-1">
                <div className="truncate text-xs font-medium">
                  <UserText>{img.name}</UserText>
                </div>
                <div className="truncate text-[11px] text-muted-foreground">{img.remark || '（无备注）'}</div>
              </div>
            </button>
          ))}
        </div>
      )}
      <div className="mt-3 flex justify-end">
        <Button variant="outline" size="sm" onClick={onClose}>
          取消
        </Button>
      </div>
    </Modal>
  );
}
