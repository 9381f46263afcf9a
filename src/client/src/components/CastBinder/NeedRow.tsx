import { Check, ImagePlus, Loader2, Mic, Plus, UserRound, Users, WandSparkles, X, ZoomIn } from 'lucide-react';
import { Badge, Button, EditConflictNotice, Select, Textarea, useConflictTie, UserText } from '@/components/ui';
import { useEditBuffer } from '@/hooks/useEditBuffer';
import { mediaUrl } from '@/lib/api';
import { APPEARANCE_MAX_CHARS, APPEARANCE_PLACEHOLDER } from '@/lib/character-card';
import { shortName } from '@/lib/userText';
import type { AssetNeed, CastRef, CharacterCard, VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { CastChip } from './CastChip';

export interface NeedRowProps {
  need: AssetNeed;
  card?: CharacterCard;
  voices: VoiceSource[];
  locked: boolean;
  cardCount: number;
  hasBatch: boolean;
  castRef?: CastRef;
  restyling: boolean;
  anyRestyling: boolean;
  /** Resolves with the stored text once the card shows it; rejects on failure. */
  onSaveAppearance: (text: string) => Promise<string | void>;
  /** Reads the card afresh before a save: cards change in other windows without an event. */
  onRefreshCard: () => Promise<CharacterCard | undefined>;
  onVoice: (voiceSourceId: string) => void;
  /** Opens the picture in the viewer, named by the card that plays the need. */
  onPreview: (src: string, name: string) => void;
  onPickImages: () => void;
  onRestyle: () => void;
  onChoose: () => void;
  onUnbind: () => void;
  onCreate: () => void;
}

/** One character need: its card's picture, status, appearance, voice and actions, or the ways to bind one. */
export function NeedRow(props: NeedRowProps) {
  const { need, card, voices, locked, hasBatch, castRef, restyling, anyRestyling } = props;
  const bound = !!card;
  // The text being typed survives reloads and replies until it is saved, and
  // is never saved over an appearance changed elsewhere meanwhile.
  const edit = useEditBuffer(card?.appearance ?? '', props.onSaveAppearance, {
    normalize: (t) => t.trim(),
    refresh: async () => (await props.onRefreshCard())?.appearance ?? undefined,
  });
  const tie = useConflictTie(edit);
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
        onClick={() => (picture ? props.onPreview(picture, card?.name ?? need.name) : props.onPickImages())}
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
          <UserText className="text-sm font-semibold">{need.name}</UserText>
          {bound ? (
            <span className="flex min-w-0 items-center gap-1 text-xs text-emerald-700">
              <Check className="size-3.5 shrink-0" />
              <span className="truncate">由「<UserText>{card.name}</UserText>」出演</span>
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
              <CastChip ok={hasAppearance} label="外貌" />
              <CastChip ok={images.length > 0} label="定妆照" />
              <CastChip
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
                {...tie.field}
                maxLength={APPEARANCE_MAX_CHARS}
                placeholder={APPEARANCE_PLACEHOLDER}
                title="外貌描述串：会被逐字拼进每一镜的画面提示词"
                value={appearance}
                onChange={(e) => edit.change(e.target.value)}
                onBlur={() => void edit.commit()}
                className={cn('min-h-0 text-[13px]', (!hasAppearance || edit.conflict) && 'border-amber-300')}
              />
              <EditConflictNotice box={edit} id={tie.noticeId} className="mt-1" />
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
                    {shortName(v.name)}
                  </option>
                ))}
              </Select>
            </div>
          </>
        )}
        <div className="mt-auto flex flex-wrap gap-1.5">
          {bound ? (
            <>
              <Button needsBackend size="sm" variant="outline" disabled={locked} onClick={props.onPickImages}>
                {images.length > 0 ? '换图' : '加图'}
              </Button>
              {hasBatch && (
                <Button
                  needsBackend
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
              <Button needsBackend size="sm" variant="ghost" disabled={locked} title="换一个角色卡" onClick={props.onChoose}>
                <Users />
                换人
              </Button>
              <Button needsBackend size="sm" variant="ghost" disabled={locked} title="解除绑定（角色卡本身不会被删）" onClick={props.onUnbind}>
                <X />
                解绑
              </Button>
            </>
          ) : (
            <>
              <Button needsBackend size="sm" disabled={locked} onClick={props.onCreate}>
                <Plus />
                建角色卡
              </Button>
              <Button needsBackend size="sm" variant="outline" disabled={locked || props.cardCount === 0} onClick={props.onChoose}>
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
