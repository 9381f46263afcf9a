import { UserRound } from 'lucide-react';
import { Button, Modal, UserText } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import type { AssetNeed, CharacterCard } from '@/lib/types';
import { cn } from '@/lib/utils';
import { nameInText } from '@/lib/userText';

/** Binds an existing card to a need; cards bound to other needs of this cast cannot be chosen. */
export function CastChooserDialog({
  need,
  cards,
  cast,
  onChoose,
  onClose,
}: {
  need: AssetNeed;
  cards: CharacterCard[];
  cast: Record<string, string>;
  onChoose: (cardId: string) => void;
  onClose: () => void;
}) {
  const occupied = new Set(Object.entries(cast).filter(([n, id]) => n !== need.name && id).map(([, id]) => id));
  return (
    <Modal width="2xl" title={`把「${nameInText(need.name)}」交给谁演`} onClose={onClose}>
      <div className="space-y-3" data-testid="cast-chooser">
        <p className="text-xs text-muted-foreground">
          角色卡是跨內容复用的 —— 选一张旧卡，改一次外貌串，所有用到它的视频都会生效。
        </p>
        {cards.length === 0 ? (
          <p className="rounded-lg border border-dashed py-10 text-center text-sm text-muted-foreground">
            角色库还是空的 —— 先点「建角色卡」
          </p>
        ) : (
          <div className="max-h-[46vh] space-y-1.5 overflow-y-auto pr-1">
            {cards.map((card) => {
              const taken = occupied.has(card.id);
              const thumb = mediaUrl(card.images?.[0]?.path);
              return (
                <button
                  key={card.id}
                  type="button"
                  disabled={taken}
                  title={taken ? '这张卡已经被本条内容的另一个角色占用' : `选 ${card.name}`}
                  onClick={() => onChoose(card.id)}
                  className={cn(
                    'flex w-full items-center gap-3 rounded-lg border p-2 text-left transition-colors',
                    'hover:border-primary/40 hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50',
                    cast[need.name] === card.id && 'border-primary',
                  )}
                >
                  <span className="flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-md bg-muted">
                    {thumb ? (
                      <img src={thumb} alt={card.name} className="size-full object-cover" />
                    ) : (
                      <UserRound className="size-6 text-muted-foreground" />
                    )}
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium">
                      <UserText>{card.name}</UserText>
                      {taken && '（已占用）'}
                    </span>
                    <span className="block truncate text-xs text-muted-foreground">
                      {(card.appearance ?? '').trim() || '（还没写外貌串）'}
                    </span>
                  </span>
                  <span className="shrink-0 text-[11px] text-muted-foreground">定妆照 {(card.images ?? []).length}</span>
                </button>
              );
            })}
          </div>
        )}
        <div className="flex justify-end border-t pt-3">
          <Button size="sm" variant="outline" onClick={onClose}>
            取消
          </Button>
        </div>
      </div>
    </Modal>
  );
}
