// Character side of a task's preparation: binds each character need to a
// character card and edits the card (appearance, photos, voice, a
// batch-styled reference) without leaving the page. The host writes the
// cast map itself through `onBind`.

import { useMemo, useState } from 'react';
import { Loader2, TriangleAlert, WandSparkles } from 'lucide-react';
import { Badge, Button, ErrorNotice, LoadFailed, LoadingState, UserText } from '@/components/ui';
import { CharacterImagePicker } from '@/components/CharacterImagePicker';
import { ImageLightbox } from '@/components/ImageLightbox';
import { useGenerationJobs } from '@/components/useGenerationJobs';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { APPEARANCE_MAX_CHARS } from '@/lib/character-card';
import type { AssetNeed, Batch, CastRef, CharacterCard, VoiceSource } from '@/lib/types';
import { CastChooserDialog } from './CastChooserDialog';
import { NewCastCardDialog, type CreateRequest } from './NewCastCardDialog';
import { NeedRow } from './NeedRow';
import { imagesForPaths } from '@/lib/character-card';
import { missingItems, restyleCandidates } from './castRules';
import { nameInText } from '@/lib/userText';

export interface CastBinderProps {
  needs: AssetNeed[];
  cast: Record<string, string>;
  busy?: boolean;
  onBind: (cast: Record<string, string>) => Promise<void> | void;
  batchId?: string;
  castRefs?: CastRef[] | null;
  onBatchUpdate?: (batch: Batch) => void;
}

interface BinderData {
  cards: CharacterCard[];
  voices: VoiceSource[];
}

async function loadBinderData(signal: AbortSignal): Promise<BinderData> {
  const [cardList, voiceList] = await Promise.all([
    localApi.get<CharacterCard[]>('/character-cards', signal),
    localApi.get<VoiceSource[]>('/voice-sources', signal).catch(() => [] as VoiceSource[]),
  ]);
  return { cards: Array.isArray(cardList) ? cardList : [], voices: Array.isArray(voiceList) ? voiceList : [] };
}

export function CastBinder({ needs, cast, busy = false, onBind, batchId, castRefs, onBatchUpdate }: CastBinderProps) {
  const binder = useLatest('cast-binder', loadBinderData);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [imageCardId, setImageCardId] = useState<string | null>(null);
  const [chooserNeed, setChooserNeed] = useState<AssetNeed | null>(null);
  const [createRequest, setCreateRequest] = useState<CreateRequest | null>(null);
  const [restyleSet, setRestyleSet] = useState<ReadonlySet<string>>(new Set());
  const [allRun, setAllRun] = useState({ done: 0, total: 0 });
  const [lightbox, setLightbox] = useState<{ src: string; name: string } | null>(null);
  // Until the first list arrives the binder shows its loading line; a failed first load
  // says so (its needs unbound would not be the truth).
  const binderView = useLoadView(binder);
  const cards = binderView.state === 'ready' ? binderView.data.cards : null;
  const voices = binderView.state === 'ready' ? binderView.data.voices : [];
  const shownError = error ?? (cards ? binder.error : null);

  const poller = useGenerationJobs({ batchId, onSettled: binder.reloadSoon });
  const runningRefs = poller.runningKeys('cast_ref');
  const isRestyling = (cardId: string) => restyleSet.has(cardId) || runningRefs.has(cardId);
  const anyRestyling = restyleSet.size > 0 || runningRefs.size > 0;

  const cardList = cards ?? [];
  const cardFor = (need: AssetNeed) => cardList.find((c) => c.id === cast[need.name]);
  const boundCount = needs.filter((n) => !!cast[n.name]).length;
  const candidates = useMemo(() => restyleCandidates(needs, cast, cards ?? []), [needs, cast, cards]);
  const locked = busy || saving;

  const updateCards = (update: (list: CharacterCard[]) => CharacterCard[]) =>
    binder.mutate((d) => ({ cards: update(d?.cards ?? []), voices: d?.voices ?? [] }));
  const replaceCard = (card: CharacterCard) => updateCards((list) => list.map((c) => (c.id === card.id ? card : c)));

  const cardRequest = async (run: () => Promise<void>) => {
    setSaving(true);
    setError(null);
    try {
      await run();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  /**
   * Saves only the appearance (a name changed elsewhere stays); a failure
   * keeps the typed text for the next blur. Gives the appearance as stored.
   */
  const saveAppearance = async (card: CharacterCard, appearance: string) => {
    setSaving(true);
    setError(null);
    let stored: string;
    try {
      const updated = await localApi.patch<CharacterCard>(`/character-cards/${encodeURIComponent(card.id)}`, { appearance });
      replaceCard(updated);
      stored = updated.appearance ?? '';
    } catch (e) {
      setError(errorText(e));
      throw e;
    } finally {
      setSaving(false);
    }
    // Rewrite the cast so the plan picks up the edited appearance.
    await onBind({ ...cast });
    return stored;
  };

  const refreshCard = async (cardId: string) => (await binder.reload())?.cards.find((c) => c.id === cardId);

  const saveImages = (card: CharacterCard, paths: string[]) =>
    cardRequest(async () => {
      const updated = await localApi.patch<CharacterCard>(`/character-cards/${encodeURIComponent(card.id)}`, {
        images: imagesForPaths(card, paths),
      });
      replaceCard(updated);
      setImageCardId(null);
    });

  const saveVoice = (card: CharacterCard, voiceSourceId: string) =>
    cardRequest(async () => {
      replaceCard(await localApi.patch<CharacterCard>(`/character-cards/${encodeURIComponent(card.id)}`, { voiceSourceId }));
    });

  const createCard = (request: CreateRequest, name: string, appearance: string) =>
    cardRequest(async () => {
      const created = await localApi.post<CharacterCard>('/character-cards', { name, appearance, images: [] });
      updateCards((list) => [created, ...list]);
      setCreateRequest(null);
      await onBind({ ...cast, [request.need.name]: created.id });
    });

  const bindCard = async (need: AssetNeed, cardId: string | null) => {
    const next = { ...cast };
    if (cardId) next[need.name] = cardId;
    else delete next[need.name];
    setChooserNeed(null);
    await onBind(next);
  };

  const restyle = async (cardId: string, clearError = true) => {
    if (!batchId) return;
    if (clearError) setError(null);
    setRestyleSet((prev) => new Set(prev).add(cardId));
    try {
      const batch = await localApi.post<Batch>(
        `/batches/${encodeURIComponent(batchId)}/cast-refs/${encodeURIComponent(cardId)}`,
        {},
      );
      onBatchUpdate?.(batch);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRestyleSet((prev) => {
        const next = new Set(prev);
        next.delete(cardId);
        return next;
      });
    }
  };

  const restyleAll = async () => {
    if (anyRestyling || candidates.length === 0) return;
    const run = [...candidates];
    setError(null);
    setAllRun({ done: 0, total: run.length });
    for (let i = 0; i < run.length; i++) {
      // Keep an earlier failure visible while the run goes on.
      await restyle(run[i].id, false);
      setAllRun({ done: i + 1, total: run.length });
    }
    setAllRun({ done: 0, total: 0 });
  };

  if (binderView.state === 'failed') {
    return <LoadFailed what="角色库" error={binderView.error} onRetry={() => void binder.reload()} className="rounded-lg border border-dashed py-6" />;
  }
  if (cards === null) {
    return (
      <LoadingState label="加载角色库…" className="justify-start rounded-lg border border-dashed px-4 py-3" />
    );
  }

  const warnings = needs.flatMap((need) => {
    const card = cardFor(need);
    const items = card ? missingItems(card) : [];
    return card && items.length > 0 ? [{ need, card, items }] : [];
  });
  const imageCard = imageCardId ? cardList.find((c) => c.id === imageCardId) : undefined;
  const showBatchStyle = !!batchId && candidates.length > 0;

  return (
    <section className="space-y-3" data-testid="cast-binder">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold">角色</h3>
        <span className="text-xs text-muted-foreground">谁出镜 · 长什么样 · 用什么声音说话</span>
        <Badge variant="secondary" className="tabular-nums" data-testid="cast-count">
          {boundCount}/{needs.length}
        </Badge>
        {showBatchStyle && (
          <Button
            size="sm"
            variant="outline"
            className="ml-auto"
            disabled={locked || anyRestyling}
            onClick={() => void restyleAll()}
            title="把每个角色的定妆照按本批画风重出一份（只挂本批次，不动素材库角色卡）—— 生图 / 视频时优先用它，画风统一、脸不漂移。约 1–2 分钟/张"
          >
            {allRun.total > 0 ? (
              <>
                <Loader2 className="animate-spin" />
                重出中 {allRun.done}/{allRun.total}
              </>
            ) : (
              <>
                <WandSparkles />
                按本批画风重出定妆照
              </>
            )}
          </Button>
        )}
      </div>
      <p className="text-xs leading-relaxed text-muted-foreground">
        这些人里<span className="text-foreground">有谁在第几镜出场，AI 拆镜时已经标好了</span>
        （看每行的「第 N 镜」）。你只要定「长什么样、用什么声音」—— 建卡、填外貌串、挑定妆照、绑音源；落实后外貌锚定写回画面提示词，音源在出片时按说话人取用。
      </p>
      {showBatchStyle && !anyRestyling && (
        <p className="rounded-md border border-sky-200 bg-sky-50 px-3 py-2 text-xs text-sky-700">
          角色卡是跨内容复用的，画风可能与本批不一致 —— 点<b>「按本批画风重出定妆照」</b>
          给每个角色出一张只挂本批次的图，生产时优先用它，脸不会随画风漂移。
        </p>
      )}
      {warnings.length > 0 && (
        <div className="space-y-1 rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-700" data-testid="cast-warnings">
          {warnings.map(({ need, card, items }) => (
            <p key={need.name} className="flex items-start gap-1.5">
              <TriangleAlert className="mt-0.5 size-3.5 shrink-0" />
              <span>
                <b><UserText>{card.name}</UserText></b> 还缺{items.join('、')} ——
                {items.includes('外貌描述串')
                  ? '没有外貌串，模型每一镜都会自己猜长相，同一个人会越生成越不像'
                  : '没有定妆照，生图时挂不上参考图，脸只能靠提示词碰'}
              </span>
            </p>
          ))}
        </div>
      )}
      <div className="grid grid-cols-2 gap-3 2xl:grid-cols-3">
        {needs.map((need) => {
          const card = cardFor(need);
          return (
            <NeedRow
              // A row edits one card: another card bound to the need starts a fresh edit.
              key={`${need.name}:${card?.id ?? ''}`}
              need={need}
              card={card}
              voices={voices}
              locked={locked}
              cardCount={cardList.length}
              hasBatch={!!batchId}
              castRef={card ? (castRefs ?? []).find((r) => r.cardId === card.id) : undefined}
              restyling={card ? isRestyling(card.id) : false}
              anyRestyling={anyRestyling}
              onSaveAppearance={(text) => (card ? saveAppearance(card, text) : Promise.resolve())}
              onRefreshCard={() => (card ? refreshCard(card.id) : Promise.resolve(undefined))}
              onVoice={(id) => card && void saveVoice(card, id)}
              onPreview={(src, name) => setLightbox({ src, name })}
              onPickImages={() => card && setImageCardId(card.id)}
              onRestyle={() => card && void restyle(card.id)}
              onChoose={() => setChooserNeed(need)}
              onUnbind={() => void bindCard(need, null)}
              onCreate={() =>
                setCreateRequest({
                  title: `为「${nameInText(need.name)}」建角色卡`,
                  name: need.name,
                  appearance: (need.desc ?? '').slice(0, APPEARANCE_MAX_CHARS),
                  need,
                })
              }
            />
          );
        })}
      </div>
      {shownError && <ErrorNotice size="sm">{shownError}</ErrorNotice>}
      <ImageLightbox src={lightbox?.src} alt={lightbox?.name} onClose={() => setLightbox(null)} />
      {imageCard && (
        <CharacterImagePicker
          card={imageCard}
          onConfirm={(paths) => void saveImages(imageCard, paths)}
          onClose={() => setImageCardId(null)}
        />
      )}
      {chooserNeed && (
        <CastChooserDialog
          need={chooserNeed}
          cards={cardList}
          cast={cast}
          onChoose={(id) => void bindCard(chooserNeed, id)}
          onClose={() => setChooserNeed(null)}
        />
      )}
      {createRequest && (
        <NewCastCardDialog
          request={createRequest}
          saving={saving}
          onCreate={(name, appearance) => void createCard(createRequest, name, appearance)}
          onClose={() => setCreateRequest(null)}
        />
      )}
    </section>
  );
}
