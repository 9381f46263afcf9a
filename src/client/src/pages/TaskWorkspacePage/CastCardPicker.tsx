// Binds a character card to a character need of the batch.

import { useState } from 'react';
import { Button, ErrorNotice, LoadFailed, LoadingState, Modal, UserText } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import type { CharacterCard } from '@/lib/types';
import { cn } from '@/lib/utils';
import { nameInText } from '@/lib/userText';

export interface CastCardPickerProps {
  needName: string;
  initialCardId?: string;
  onConfirm: (cardId: string) => void;
  onClose: () => void;
}

export function CastCardPicker({ needName, initialCardId, onConfirm, onClose }: CastCardPickerProps) {
  const library = useLatest('character-cards', async (signal) => {
    const list = await localApi.get<CharacterCard[]>('/character-cards', signal);
    return Array.isArray(list) ? list : [];
  });
  const view = useLoadView(library);
  const cards = view.state === 'ready' ? view.data : null;
  const [chosen, setChosen] = useState(initialCardId ?? '');
  // A reload that failed over a list shown; none shown says so in its place.
  const error = cards ? library.error : null;

  return (
    <Modal title={`为「${nameInText(needName)}」选角色卡`} width="3xl" onClose={onClose}>
      <p className="mb-3 text-xs leading-relaxed text-muted-foreground">
        从角色库里挑一张卡绑定到本镜 —— 生图 / i2v 会按卡上的外貌串与定妆照保证跨镜脸不变。
        角色库里没有的话，先去「筹备·定妆」页新建角色卡。
      </p>
      {error && <ErrorNotice className="mb-3">{error}</ErrorNotice>}
      {view.state === 'failed' ? (
        <LoadFailed what="角色库" error={view.error} onRetry={() => void library.reload()} className="py-12" />
      ) : cards === null ? (
        <LoadingState label="加载角色库…" className="py-12" />
      ) : cards.length === 0 ? (
        <div className="py-12 text-center text-sm text-muted-foreground">角色库还没有卡 —— 先去「筹备·定妆」页建角色卡</div>
      ) : (
        <div className="grid max-h-[46vh] grid-cols-3 gap-2 overflow-y-auto p-0.5 lg:grid-cols-4" data-testid="cast-picker-grid">
          {cards.map((card) => {
            const on = card.id === chosen;
            const thumb = mediaUrl(card.images?.[0]?.path);
            return (
              <button
                key={card.id}
                type="button"
                aria-pressed={on}
                className={cn(
                  'relative overflow-hidden rounded-lg border text-left transition-colors hover:border-primary',
                  on && 'border-primary ring-2 ring-primary',
                )}
                onClick={() => setChosen(card.id)}
              >
                <div className="flex aspect-square items-center justify-center bg-muted">
                  {thumb ? (
                    <img src={thumb} alt={card.name} loading="lazy" className="size-full object-cover" />
                  ) : (
                    <span className="text-xs text-muted-foreground">无图</span>
                  )}
                </div>
                {on && <span className="absolute left-1 top-1 rounded bg-primary px-1.5 text-[10px] font-semibold text-primary-foreground">已选</span>}
                <div className="px-2 py-1">
                  <div className="truncate text-xs font-medium">
                    <UserText>{card.name}</UserText>
                  </div>
                  <div className="line-clamp-2 text-[11px] text-muted-foreground">{card.appearance || '（无外貌描述）'}</div>
                </div>
              </button>
            );
          })}
        </div>
      )}
      <div className="mt-3 flex justify-end gap-2">
        <Button variant="outline" size="sm" onClick={onClose}>
          取消
        </Button>
        <Button
          needsBackend
          size="sm"
          disabled={!chosen}
          onClick={() => {
            onClose();
            onConfirm(chosen);
          }}
        >
          确定
        </Button>
      </div>
    </Modal>
  );
}
