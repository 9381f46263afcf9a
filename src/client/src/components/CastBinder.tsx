// Character side of a task's preparation: binds each character need to a
// character card and edits the card (appearance, photos, voice, a
// batch-styled reference) without leaving the page. The host writes the
// cast map itself through `onBind`.

import { useMemo, useState, type ReactNode } from 'react';
import { Check, ImagePlus, Loader2, Mic, Plus, TriangleAlert, UserRound, Users, WandSparkles, X, ZoomIn } from 'lucide-react';
import { Badge, Button, ErrorNotice, Input, Label, Modal, Select, Textarea } from '@/components/ui';
import { useEditBuffer } from '@/hooks/useEditBuffer';
import { useLatest } from '@/hooks/useLatest';
import { localApi, mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { APPEARANCE_MAX_CHARS, MAX_CHAR_REFS, isGenericCharName } from '@/lib/character-card';
import type { AssetNeed, Batch, CastRef, CharacterCard, CharacterCardImage, VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { CharacterImagePicker } from './CharacterImagePicker';
import { ImageLightbox } from './ImageLightbox';
import { useGenerationJobs } from './useGenerationJobs';

export { CharacterImagePicker } from './CharacterImagePicker';
export { ImageLightbox } from './ImageLightbox';
export { useGenerationJobs, generationJobKey } from './useGenerationJobs';

export const APPEARANCE_PLACEHOLDER = '例：70 岁上下北方农村老汉，花白短发满脸皱纹，干瘦微驼背，藏青对襟布褂';


/** Carries the remarks of images the card already holds; cut to the card limit. */
export function imagesForPaths(card: CharacterCard, paths: readonly string[]): CharacterCardImage[] {
  return paths.slice(0, MAX_CHAR_REFS).map((path) => {
    const existing = (card.images ?? []).find((img) => img.path === path);
    return existing ? { path, remark: existing.remark } : { path };
  });
}

/** Distinct bound cards with at least one image, in need order. */
export function restyleCandidates(
  needs: readonly AssetNeed[],
  cast: Record<string, string>,
  cards: readonly CharacterCard[],
): CharacterCard[] {
  const out: CharacterCard[] = [];
  for (const need of needs) {
    const card = cards.find((c) => c.id === cast[need.name]);
    if (card && (card.images ?? []).length > 0 && !out.includes(card)) out.push(card);
  }
  return out;
}

/** What a bound card still lacks, as the warning lines name it. */
export function missingItems(card: CharacterCard): string[] {
  const items: string[] = [];
  if (!(card.appearance ?? '').trim()) items.push('外貌描述串');
  if ((card.images ?? []).length === 0) items.push('定妆照');
  return items;
}

export interface CastBinderProps {
  needs: AssetNeed[];
  cast: Record<string, string>;
  busy?: boolean;
  onBind: (cast: Record<string, string>) => Promise<void> | void;
  batchId?: string;
  castRefs?: CastRef[] | null;
  onBatchUpdate?: (batch: Batch) => void;
}

interface CreateRequest {
  title: string;
  name: string;
  appearance: string;
  need: AssetNeed;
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
  const [lightbox, setLightbox] = useState<string | null>(null);
  // Until the first list arrives the binder shows its loading line; a failed
  // first load shows every need unbound.
  const cards = binder.data?.cards ?? (binder.error !== null ? [] : null);
  const voices = binder.data?.voices ?? [];
  const shownError = error ?? binder.error;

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

  /** Saves only the appearance; a failure keeps the typed text for the next blur. */
  const saveAppearance = async (card: CharacterCard, appearance: string) => {
    setSaving(true);
    setError(null);
    try {
      const updated = await localApi.patch<CharacterCard>(`/character-cards/${encodeURIComponent(card.id)}`, { appearance });
      replaceCard(updated);
    } catch (e) {
      setError(errorText(e));
      throw e;
    } finally {
      setSaving(false);
    }
    // Rewrite the cast so the plan picks up the edited appearance.
    await onBind({ ...cast });
  };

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

  if (cards === null) {
    return (
      <div className="flex items-center gap-2 rounded-lg border border-dashed px-4 py-3 text-sm text-muted-foreground">
        <Loader2 className="size-4 animate-spin" />
        加载角色库…
      </div>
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
                <b>{card.name}</b> 还缺{items.join('、')} ——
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
              onVoice={(id) => card && void saveVoice(card, id)}
              onPreview={setLightbox}
              onPickImages={() => card && setImageCardId(card.id)}
              onRestyle={() => card && void restyle(card.id)}
              onChoose={() => setChooserNeed(need)}
              onUnbind={() => void bindCard(need, null)}
              onCreate={() =>
                setCreateRequest({
                  title: `为「${need.name}」建角色卡`,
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
      <ImageLightbox src={lightbox} onClose={() => setLightbox(null)} />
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
        <CreateCardDialog
          request={createRequest}
          saving={saving}
          onCreate={(name, appearance) => void createCard(createRequest, name, appearance)}
          onClose={() => setCreateRequest(null)}
        />
      )}
    </section>
  );
}

interface NeedRowProps {
  need: AssetNeed;
  card?: CharacterCard;
  voices: VoiceSource[];
  locked: boolean;
  cardCount: number;
  hasBatch: boolean;
  castRef?: CastRef;
  restyling: boolean;
  anyRestyling: boolean;
  /** Resolves once the card shows the saved text; rejects on failure. */
  onSaveAppearance: (text: string) => Promise<void>;
  onVoice: (voiceSourceId: string) => void;
  onPreview: (src: string) => void;
  onPickImages: () => void;
  onRestyle: () => void;
  onChoose: () => void;
  onUnbind: () => void;
  onCreate: () => void;
}

function Chip({ ok, label, title, icon }: { ok: boolean; label: string; title?: string; icon?: ReactNode }) {
  return (
    <span
      title={title}
      className={cn(
        'inline-flex items-center gap-1 rounded border px-1.5 py-0.5 text-[11px]',
        ok ? 'border-emerald-200 bg-emerald-50 text-emerald-700' : icon ? 'border-border bg-muted text-muted-foreground' : 'border-amber-200 bg-amber-50 text-amber-700',
      )}
    >
      {ok ? <Check className="size-3" /> : icon ?? <TriangleAlert className="size-3" />}
      {label}
    </span>
  );
}

function NeedRow(props: NeedRowProps) {
  const { need, card, voices, locked, hasBatch, castRef, restyling, anyRestyling } = props;
  const bound = !!card;
  // The text being typed survives reloads and replies until it is saved.
  const edit = useEditBuffer(card?.appearance ?? '', props.onSaveAppearance, { normalize: (t) => t.trim() });
  const appearance = edit.value;
  const hasAppearance = appearance.trim() !== '';
  const images = card?.images ?? [];
  const picture = castRef ? mediaUrl(castRef.path) : images[0] ? mediaUrl(images[0].path) : undefined;
  const complete = bound && hasAppearance && images.length > 0;
  const shots = need.shots ?? [];

  return (
    <div
      data-testid="cast-row"
      data-need={need.name}
      className={cn(
        'flex flex-col overflow-hidden rounded-lg border bg-card',
        !bound ? 'border-border' : complete ? 'border-emerald-200' : 'border-amber-200',
      )}
    >
      <button
        type="button"
        disabled={!bound || locked}
        title={!bound ? '先落实角色卡' : picture ? '点击查看大图' : '点击添加定妆照'}
        onClick={() => (picture ? props.onPreview(picture) : props.onPickImages())}
        className="group relative aspect-[4/3] w-full overflow-hidden bg-muted disabled:cursor-default"
      >
        {restyling ? (
          <span className="flex size-full items-center justify-center">
            <Loader2 className="size-8 animate-spin text-muted-foreground" />
          </span>
        ) : picture ? (
          <img src={picture} alt={card?.name ?? need.name} className="size-full object-cover" />
        ) : (
          <span className="flex size-full items-center justify-center text-muted-foreground">
            {bound ? <UserRound className="size-10" /> : <ImagePlus className="size-8" />}
          </span>
        )}
        {castRef && !restyling && (
          <span className="absolute left-1.5 top-1.5 rounded bg-primary px-1.5 py-0.5 text-[11px] font-medium text-primary-foreground">
            本批画风
          </span>
        )}
        {bound && !restyling && !locked && (
          <span className="absolute inset-0 hidden items-center justify-center gap-1 bg-black/40 text-sm text-white group-hover:flex">
            {picture ? <ZoomIn className="size-4" /> : <ImagePlus className="size-4" />}
            {picture ? '点击预览' : '点击添加'}
          </span>
        )}
      </button>
      <div className="flex flex-1 flex-col gap-2 p-2.5">
        <div className="flex min-w-0 items-center gap-1.5">
          <span className="truncate text-sm font-semibold">{need.name}</span>
          {bound ? (
            <span className="flex min-w-0 items-center gap-1 text-xs text-emerald-700">
              <Check className="size-3.5 shrink-0" />
              <span className="truncate">由「{card.name}」出演</span>
            </span>
          ) : (
            <Badge className="border-amber-200 bg-amber-50 text-amber-700">待落实</Badge>
          )}
        </div>
        {shots.length > 0 && (
          <p className="text-[11px] text-muted-foreground">出现在第 {shots.map((s) => s + 1).join('、')} 镜</p>
        )}
        {bound && (
          <>
            <div className="flex flex-wrap gap-1">
              <Chip ok={hasAppearance} label="外貌" />
              <Chip ok={images.length > 0} label="定妆照" />
              <Chip
                ok={!!card.voiceSourceId}
                label="音源"
                title="未绑定音源时该角色用视频自带原声"
                icon={<Mic className="size-3" />}
              />
            </div>
            <div>
              <Textarea
                rows={2}
                aria-label={`${need.name} 外貌描述串`}
                maxLength={APPEARANCE_MAX_CHARS}
                placeholder={APPEARANCE_PLACEHOLDER}
                title="外貌描述串：会被逐字拼进每一镜的画面提示词"
                value={appearance}
                onChange={(e) => edit.change(e.target.value)}
                onBlur={() => void edit.commit()}
                className={cn('min-h-0 text-[13px]', !hasAppearance && 'border-amber-300')}
              />
              <p className="text-right text-[11px] tabular-nums text-muted-foreground">
                {appearance.length}/{APPEARANCE_MAX_CHARS}
              </p>
            </div>
            <div className="flex items-center gap-1.5" title="这个角色说话用的音色">
              <Mic className="size-4 shrink-0 text-muted-foreground" />
              <Select
                aria-label={`${need.name} 音色`}
                className="h-8 text-[13px]"
                disabled={locked}
                value={card.voiceSourceId ?? ''}
                onChange={(e) => props.onVoice(e.target.value)}
              >
                <option value="">视频自带（原声）</option>
                {voices.map((v) => (
                  <option key={v.id} value={v.id}>
                    {v.name}
                  </option>
                ))}
              </Select>
            </div>
          </>
        )}
        <div className="mt-auto flex flex-wrap gap-1.5">
          {bound ? (
            <>
              <Button size="sm" variant="outline" disabled={locked} onClick={props.onPickImages}>
                {images.length > 0 ? '换图' : '加图'}
              </Button>
              {hasBatch && (
                <Button
                  size="sm"
                  variant="outline"
                  disabled={locked || anyRestyling || images.length === 0}
                  title={images.length === 0 ? '先添加定妆照才能重出' : '按本批画风重出定妆照（约 1–2 分钟）'}
                  onClick={props.onRestyle}
                >
                  {restyling ? <Loader2 className="animate-spin" /> : <WandSparkles />}
                  重出画风
                </Button>
              )}
              <Button size="sm" variant="ghost" disabled={locked} title="换一个角色卡" onClick={props.onChoose}>
                <Users />
                换人
              </Button>
              <Button size="sm" variant="ghost" disabled={locked} title="解除绑定（角色卡本身不会被删）" onClick={props.onUnbind}>
                <X />
                解绑
              </Button>
            </>
          ) : (
            <>
              <Button size="sm" disabled={locked} onClick={props.onCreate}>
                <Plus />
                建角色卡
              </Button>
              <Button size="sm" variant="outline" disabled={locked || props.cardCount === 0} onClick={props.onChoose}>
                <Users />
                绑已有卡
              </Button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}

function CreateCardDialog({
  request,
  saving,
  onCreate,
  onClose,
}: {
  request: CreateRequest;
  saving: boolean;
  onCreate: (name: string, appearance: string) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState(request.name);
  const [appearance, setAppearance] = useState(request.appearance);
  const trimmed = name.trim();
  const generic = isGenericCharName(name);
  const usable = trimmed !== '' && !generic;
  return (
    <Modal width="2xl" title={request.title} onClose={onClose}>
      <div className="space-y-3" data-testid="create-card-dialog">
        <div className="space-y-1.5">
          <Label htmlFor="cast-new-name">角色名（分镜里用的称呼）</Label>
          <Input id="cast-new-name" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
          {trimmed !== '' && generic ? (
            <p className="text-xs text-destructive">
              「{trimmed}」这类占位名不能用 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜
            </p>
          ) : (
            <p className="text-xs text-muted-foreground">用剧情里的称呼（姓氏 + 身份最稳，如「张老汉」）</p>
          )}
        </div>
        <div className="space-y-1.5">
          <Label htmlFor="cast-new-appearance">外貌描述串（逐字拼进每一镜的画面提示词）</Label>
          <Textarea
            id="cast-new-appearance"
            rows={3}
            maxLength={APPEARANCE_MAX_CHARS}
            placeholder={APPEARANCE_PLACEHOLDER}
            value={appearance}
            onChange={(e) => setAppearance(e.target.value)}
          />
          <div className="flex gap-2 text-[11px] text-muted-foreground">
            <span className="flex-1">
              最好写看得见的特征：年龄段、发型发色、面部特征、体型、常穿的衣服 —— 这串字会被逐字拼进每一镜的画面提示词
            </span>
            <span className="tabular-nums">
              {appearance.length}/{APPEARANCE_MAX_CHARS}
            </span>
          </div>
        </div>
        <div className="flex items-center gap-2 border-t pt-3">
          <span className="text-xs text-muted-foreground">建好后记得挑定妆照</span>
          <div className="ml-auto flex gap-2">
            <Button size="sm" variant="outline" onClick={onClose}>
              取消
            </Button>
            <Button size="sm" disabled={!usable || saving} onClick={() => onCreate(trimmed, appearance.trim())}>
              <Plus />
              建这张卡
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}

function CastChooserDialog({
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
    <Modal width="2xl" title={`把「${need.name}」交给谁演`} onClose={onClose}>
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
                      {card.name}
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
