import { useEffect, useMemo, useRef, useState } from 'react';
import { Images, Loader2, Sparkles, Trash2, Upload, UserRound } from 'lucide-react';
import { Badge, Button, ConfirmButton, ErrorNotice, LoadFailed, LoadingState, UserText } from '@/components/ui';
import { CARD_FOCUS_RING, CardOpenButton, openOnCardClick } from '@/components/OpenableCard';
import { useGenerationJobs } from '@/components/useGenerationJobs';
import { useArmedRow } from '@/hooks/useArmedRow';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { uploadProblem } from '@/lib/uploads';
import { MAX_CHAR_REFS } from '@/lib/character-card';
import type { CharacterCard, CharacterCardImage, VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { CharacterCardDialog, IMAGE_ACCEPT, uploadCharacterImage } from './CharacterCardDialog';
import { PhotoCardDialog } from './PhotoCardDialog';
import {
  cardMatches,
  cardStatusLine,
  portraitRequest,
  type StatusTone,
} from './cardRules';
import { imagesForPaths } from '@/lib/character-card';
import { nameInText } from '@/lib/userText';

export interface CharacterCardListProps {
  keyword: string;
  refreshKey: number;
  /** The count of the cards shown; null while no list is shown. */
  onCount: (count: number | null) => void;
  onGenerate: () => void;
}

const BAR_BUTTON = 'h-7 px-2 text-xs text-white hover:bg-white/15 hover:text-white';

const TONE_CLASS: Record<StatusTone, string> = {
  ok: 'text-emerald-700 dark:text-emerald-400',
  warn: 'text-amber-700 dark:text-amber-400',
  muted: 'text-muted-foreground',
};


/** Same paths with the same remarks, in the same order. */
function sameImages(a: readonly CharacterCardImage[], b: readonly CharacterCardImage[]): boolean {
  return a.length === b.length && a.every((img, i) => img.path === b[i].path && (img.remark ?? '') === (b[i].remark ?? ''));
}

/** The cast of the library: character cards with search, creation, generation and detail. */
export function CharacterCardList({ keyword, refreshKey, onCount, onGenerate }: CharacterCardListProps) {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [openId, setOpenId] = useState<string | null>(null);
  const openRef = useRef(openId);
  openRef.current = openId;
  const { armedId: confirmId, armFor } = useArmedRow();
  const [createFile, setCreateFile] = useState<File | null>(null);
  const [localGen, setLocalGen] = useState<ReadonlySet<string>>(new Set());
  const fileRef = useRef<HTMLInputElement>(null);

  const list = useLatest('character-cards', async (signal) => {
    const reply = await localApi.get<CharacterCard[]>('/character-cards', signal);
    return Array.isArray(reply) ? reply : [];
  });
  const loadCards = list.reloadSoon;
  const listView = useLoadView(list);
  const cards = listView.state === 'ready' ? listView.data : null;
  const setCards = list.mutate;
  // One line for every card operation, and for a reload that failed over a list already shown.
  const shownError = error || (cards ? list.error : '') || '';
  const firstRefresh = useRef(refreshKey);
  useEffect(() => {
    if (refreshKey !== firstRefresh.current) loadCards();
  }, [refreshKey, loadCards]);

  const voices = useLatest('voice-sources', (signal) => localApi.get<VoiceSource[]>('/voice-sources', signal));
  const voiceSources = useMemo(() => (Array.isArray(voices.data) ? voices.data : []), [voices.data]);

  const replaceCard = (card: CharacterCard) => setCards((prev) => (prev ?? []).map((c) => (c.id === card.id ? card : c)));

  useEffect(() => {
    onCount(cards ? cards.length : null);
  }, [cards, onCount]);

  const jobs = useGenerationJobs({ onSettled: loadCards });
  const running = jobs.runningKeys('card_photo');
  const failures = jobs.failures('card_photo');
  const isGenerating = (id: string) => running.has(id) || localGen.has(id);

  /** One road for the card operations that hold the busy flag. */
  const withBusy = async (action: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await action();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  /** `appearance` is the text on screen, which the dialog may not have saved yet. */
  const generate = async (card: CharacterCard, appearance = card.appearance) => {
    if (appearance.trim() === '') {
      setError(`${nameInText(card.name)}：先填外貌描述串，AI 才知道要画谁（空的会画出一个陌生人）`);
      return;
    }
    setLocalGen((prev) => new Set(prev).add(card.id));
    setError('');
    try {
      const reply = await localApi.post<CharacterCard>(
        `/character-cards/${encodeURIComponent(card.id)}/images/generate`,
        portraitRequest({ ...card, appearance }),
      );
      if (reply) replaceCard(reply);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLocalGen((prev) => {
        const next = new Set(prev);
        next.delete(card.id);
        return next;
      });
    }
  };

  const patchCard = (id: string, body: Record<string, unknown>) =>
    withBusy(async () => {
      const reply = await localApi.patch<CharacterCard>(`/character-cards/${encodeURIComponent(id)}`, body);
      if (reply) replaceCard(reply);
    });

  /**
   * A name or appearance edit of the dialog: only that field is sent; a failure stays with
   * the field, or shows in the list when the dialog was closed meanwhile.
   */
  const saveText = async (id: string, body: { name: string } | { appearance: string }) => {
    try {
      const reply = await localApi.patch<CharacterCard>(`/character-cards/${encodeURIComponent(id)}`, body);
      if (reply) replaceCard(reply);
    } catch (e) {
      if (openRef.current !== id) setError(errorText(e));
      throw e;
    }
  };

  /**
   * The new image list shows at once, so a quick second change starts from
   * it. A reply is applied only while the card still shows the images it was
   * sent with: the answer to an older save, arriving after a newer change,
   * must not bring a removed image back.
   */
  const savePhotos = (card: CharacterCard, paths: string[]) => {
    const images = imagesForPaths(card, paths);
    const stillShown = (c: CharacterCard) => c.id === card.id && sameImages(c.images ?? [], images);
    setCards((prev) => (prev ?? []).map((c) => (c.id === card.id ? { ...c, images } : c)));
    void withBusy(async () => {
      try {
        const reply = await localApi.patch<CharacterCard>(`/character-cards/${encodeURIComponent(card.id)}`, { images });
        if (reply) setCards((prev) => (prev ?? []).map((c) => (stillShown(c) ? reply : c)));
      } catch (e) {
        // the list shown is not what is stored: fetch the truth
        loadCards();
        throw e;
      }
    });
  };

  const create = (file: File, name: string, appearance: string) =>
    withBusy(async () => {
      const path = await uploadCharacterImage(file, `${name}-定妆`);
      const card = await localApi.post<CharacterCard>('/character-cards', {
        name,
        appearance,
        images: [{ path, remark: '本地上传' }],
      });
      setCards((prev) => [card, ...(prev ?? [])]);
      setCreateFile(null);
    });

  const remove = (card: CharacterCard) =>
    withBusy(async () => {
      await localApi.delete(`/character-cards/${encodeURIComponent(card.id)}`);
      setCards((prev) => (prev ?? []).filter((c) => c.id !== card.id));
      setOpenId((id) => (id === card.id ? null : id));
    });

  if (listView.state === 'failed') return <LoadFailed what="角色卡" error={listView.error} onRetry={() => void list.reload()} />;
  if (cards === null) return <LoadingState label="加载角色卡…" className="py-16" />;

  const shown = cards.filter((c) => cardMatches(c, keyword));
  const open = openId ? (cards.find((c) => c.id === openId) ?? null) : null;
  const failureLines = [...failures.entries()].map(([refKey, err]) => {
    const name = cards.find((c) => c.id === refKey)?.name ?? refKey;
    return { refKey, text: `「${nameInText(name)}」定妆照生成失败：${err || '原因未知'}（可重试）` };
  });

  return (
    <div className="space-y-4" data-testid="card-list">
      <div className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <h2 className="text-[15px] font-semibold">角色</h2>
            <Badge variant="outline">{cards.length} 位</Badge>
          </div>
          <p className="mt-1 text-xs text-muted-foreground">
            生产前先备好的演员阵容 · 点卡片进详情（定妆照在详情里上传 / AI 生成）· 改一次外貌串，用到它的视频都生效
          </p>
        </div>
        <input
          ref={fileRef}
          type="file"
          accept={IMAGE_ACCEPT}
          className="hidden"
          data-testid="create-card-input"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (!file) return;
            const problem = uploadProblem(file, 'image');
            if (problem) setError(problem);
            else setCreateFile(file);
          }}
        />
        <Button variant="outline" size="sm" needsBackend disabled={busy} onClick={() => fileRef.current?.click()}>
          <Upload />
          上传图片
        </Button>
        <Button size="sm" variant="outline" needsBackend className="border-primary/40 bg-primary/10 text-primary hover:bg-primary/15" onClick={onGenerate}>
          <Sparkles />
          AI 生图
        </Button>
      </div>

      {cards.length === 0 ? (
        <p className="rounded-xl border border-dashed px-6 py-12 text-center text-sm text-muted-foreground">
          还没有角色卡。点右上角<span className="text-foreground">「上传图片」</span>用一张照片建卡，或点
          <span className="text-foreground">「AI 生图」</span>对话出定妆照；把内容加入列队后，AI 拆镜也会在「筹备·定妆」里自动建卡。
        </p>
      ) : shown.length === 0 ? (
        <p className="py-12 text-center text-sm text-muted-foreground">没有「{keyword}」匹配的角色 —— 名字或外貌串都搜不到</p>
      ) : (
        <div className="grid grid-cols-3 gap-3 md:grid-cols-4 xl:grid-cols-6">
          {shown.map((card) => (
            <CharacterCardTile
              key={card.id}
              card={card}
              generating={isGenerating(card.id)}
              confirmDelete={confirmId === card.id}
              voiceSources={voiceSources}
              onOpen={() => setOpenId(card.id)}
              onGenerate={() => void generate(card)}
              onDelete={() => void remove(card)}
              onConfirmDeleteChange={armFor(card.id)}
            />
          ))}
        </div>
      )}

      {shownError && <ErrorNotice size="sm">{shownError}</ErrorNotice>}
      {failureLines.map((line) => (
        <ErrorNotice key={line.refKey} size="sm">
          {line.text}
        </ErrorNotice>
      ))}

      {createFile && (
        <PhotoCardDialog
          file={createFile}
          busy={busy}
          error={shownError}
          onCreate={(name, appearance) => void create(createFile, name, appearance)}
          onClose={() => setCreateFile(null)}
        />
      )}
      {open && (
        <CharacterCardDialog
          card={open}
          busy={busy}
          listError={shownError}
          generating={isGenerating(open.id)}
          voiceSources={voiceSources}
          onSaveText={(body) => saveText(open.id, body)}
          onRefresh={async () => (await list.reload())?.find((c) => c.id === open.id)}
          onSetVoice={(voiceSourceId) => void patchCard(open.id, { voiceSourceId })}
          onSavePhotos={(paths) => savePhotos(open, paths)}
          onGenerate={(appearance) => void generate(open, appearance)}
          onDelete={() => void remove(open)}
          onClose={() => setOpenId(null)}
        />
      )}
    </div>
  );
}

export interface CharacterCardTileProps {
  card: CharacterCard;
  generating: boolean;
  confirmDelete: boolean;
  voiceSources: readonly VoiceSource[];
  onOpen: () => void;
  onGenerate: () => void;
  onDelete: () => void;
  /** The delete mark set or cleared; one card of the list is marked at a time. */
  onConfirmDeleteChange: (marked: boolean) => void;
}

export function CharacterCardTile({
  card,
  generating,
  confirmDelete,
  voiceSources,
  onOpen,
  onGenerate,
  onDelete,
  onConfirmDeleteChange,
}: CharacterCardTileProps) {
  const images = card.images ?? [];
  const url = mediaUrl(images[0]?.path);
  const blank = card.appearance.trim() === '';
  const full = images.length >= MAX_CHAR_REFS;
  const status = cardStatusLine(card, voiceSources);
  const generateTitle = blank
    ? '先在详情里填外貌描述串，AI 才知道画谁'
    : full
      ? `定妆照已满 ${MAX_CHAR_REFS} 张`
      : images.length > 0
        ? '以当前定妆照为准再出一张'
        : '按外貌串生成定妆照';

  return (
    <div
      data-testid="card-tile"
      onClick={openOnCardClick(onOpen)}
      className={cn('group min-w-0 cursor-pointer space-y-1.5 rounded-lg', CARD_FOCUS_RING)}
    >
      <div className="relative aspect-[3/4] overflow-hidden rounded-lg border bg-muted">
        {url ? (
          <img src={url} alt={card.name} className="size-full object-cover transition-transform duration-300 group-hover:scale-105" />
        ) : (
          <div className="m-1.5 flex h-[calc(100%-0.75rem)] flex-col items-center justify-center gap-1.5 rounded-md border border-dashed border-amber-300 bg-amber-50 text-amber-700 dark:border-amber-500/40 dark:bg-amber-500/10 dark:text-amber-300">
            <UserRound className="size-7" strokeWidth={1.5} />
            <span className="text-xs">缺定妆照</span>
          </div>
        )}
        {generating && (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-1.5 bg-black/55 text-xs text-white">
            <Loader2 className="size-5 animate-spin" />
            出图中…
          </div>
        )}
        <div
          className="absolute inset-x-0 bottom-0 flex items-center justify-center gap-1 bg-black/65 p-1.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100"
          onClick={(e) => e.stopPropagation()}
          data-testid="tile-bar"
        >
          {!confirmDelete && (
            <>
              {/* the tooltip sits on a wrapper: a disabled button gets no pointer events */}
              <span title={generateTitle}>
                <Button
                  size="sm"
                  variant="ghost"
                  className={BAR_BUTTON}
                  needsBackend
                  disabled={generating || blank || full}
                  title={generateTitle}
                  onClick={onGenerate}
                >
                  <Sparkles />
                  出图
                </Button>
              </span>
              <Button size="sm" variant="ghost" className={BAR_BUTTON} title="从素材库挑定妆照" onClick={onOpen}>
                <Images />
                换图
              </Button>
            </>
          )}
          {/* The mark does not expire; a card being generated cannot be deleted. */}
          <ConfirmButton
            size="sm"
            variant="ghost"
            windowMs={null}
            armed={confirmDelete}
            onArmedChange={onConfirmDeleteChange}
            needsBackend
            disabled={generating}
            className="h-7 px-2 text-xs"
            idleClassName="size-7 px-0 text-white hover:bg-white/15 hover:text-white"
            title="删除这张卡（素材库里的图不会被删）"
            armedTitle={`删除角色卡「${nameInText(card.name)}」（素材库里的图不会被删）`}
            armedChildren="确认删除"
            cancelChildren="取消"
            cancelClassName={BAR_BUTTON}
            onConfirm={onDelete}
          >
            <Trash2 />
            <span className="sr-only">删除这张卡</span>
          </ConfirmButton>
        </div>
      </div>
      <CardOpenButton className="block w-full truncate text-sm font-medium">
        <UserText>{card.name}</UserText>
      </CardOpenButton>
      <div className={cn('truncate text-xs', TONE_CLASS[status.tone])}>{status.text}</div>
    </div>
  );
}
