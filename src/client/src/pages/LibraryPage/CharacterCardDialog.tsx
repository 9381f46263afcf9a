import { useRef, useState } from 'react';
import { Images, Loader2, Sparkles, Trash2, Upload, UserRound, X } from 'lucide-react';
import { Button, ConfirmButton, EditConflictNotice, ErrorNotice, Input, Label, Modal, Select, Textarea, UploadProgress, useConflictTie } from '@/components/ui';
import { CharacterImagePicker } from '@/components/CharacterImagePicker';
import { useEditBuffer } from '@/hooks/useEditBuffer';
import { mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { uploadForm, uploadProblem, type UploadProgressHandler } from '@/lib/uploads';
import { useUploadProgress } from '@/hooks/useUploadProgress';
import { APPEARANCE_MAX_CHARS, APPEARANCE_PLACEHOLDER, MAX_CHAR_REFS, cardNameProblem } from '@/lib/character-card';
import type { Asset, CharacterCard, VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { voiceBindingHint, voiceOptionLabel, withMainFirst } from './cardRules';
import { stripExtension } from './fileNames';
import { nameInText } from '@/lib/userText';

export const IMAGE_ACCEPT = '.png,.jpg,.jpeg,.webp';
export const NO_PATH_ERROR = '上传成功但未拿到图片路径';

export interface CharacterCardDialogProps {
  card: CharacterCard;
  busy: boolean;
  /** The list's last failure, shown here while the dialog covers the list. */
  listError?: string;
  generating: boolean;
  voiceSources: readonly VoiceSource[];
  /** Saves one text field; resolves once the card in the list carries it. */
  onSaveText: (body: { name: string } | { appearance: string }) => Promise<unknown>;
  /**
   * Reloads the cards and gives this one as stored now. Cards change in other
   * windows without an event, so a save first looks whether the field changed.
   */
  onRefresh?: () => Promise<CharacterCard | undefined>;
  onSetVoice: (voiceSourceId: string) => void;
  onSavePhotos: (paths: string[]) => void;
  /** Generates from the appearance on screen, saved or not. */
  onGenerate: (appearance: string) => void;
  onDelete: () => void;
  onClose: () => void;
}


/** Uploads one image to the character library and gives its workspace path. */
export async function uploadCharacterImage(file: File, name: string, onProgress?: UploadProgressHandler): Promise<string> {
  const form = new FormData();
  form.append('file', file);
  const asset = await uploadForm<Asset>(`/assets/upload?type=character&name=${encodeURIComponent(name)}`, form, { onProgress });
  const path = asset?.files?.[0]?.path;
  if (!path) throw new Error(NO_PATH_ERROR);
  return path;
}

/** One card in detail: ordered reference images, name, appearance and the bound voice. */
export function CharacterCardDialog({
  card,
  busy,
  listError,
  generating,
  voiceSources,
  onSaveText,
  onRefresh,
  onSetVoice,
  onSavePhotos,
  onGenerate,
  onDelete,
  onClose,
}: CharacterCardDialogProps) {
  const [uploading, setUploading] = useState(false);
  const progress = useUploadProgress();
  const [error, setError] = useState('');
  const [picking, setPicking] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);

  // Typing stays in the fields while loads and replies change the card
  // underneath; a field changed elsewhere meanwhile is never saved over.
  const fresh = (field: 'name' | 'appearance') =>
    onRefresh ? async () => (await onRefresh())?.[field] : undefined;
  const name = useEditBuffer(card.name, (t) => onSaveText({ name: t }), { normalize: (t) => t.trim(), refresh: fresh('name') });
  const appearance = useEditBuffer(card.appearance, (t) => onSaveText({ appearance: t }), {
    normalize: (t) => t.trim(),
    refresh: fresh('appearance'),
  });
  const nameTie = useConflictTie(name);
  const appearanceTie = useConflictTie(appearance);
  const images = card.images ?? [];
  const paths = images.map((i) => i.path);
  const full = images.length >= MAX_CHAR_REFS;
  const blank = appearance.value.trim() === '';
  const mainUrl = mediaUrl(images[0]?.path);
  const hint = voiceBindingHint(card, voiceSources);
  const nameProblem = cardNameProblem(name.value);

  // Escape closes without a blur: what was typed is saved first, and the
  // dialog closes once it is (a name the storyboards cannot use is dropped).
  // A change made elsewhere, shown already or found by the save's re-read,
  // keeps the dialog open until the user has chosen which text stays; a failed
  // save keeps it open with the failure, and closing again drops the text.
  const close = async () => {
    if (name.conflict || appearance.conflict) return;
    const saveName = name.dirty && nameProblem === null;
    if (name.error || appearance.error || !(saveName || appearance.dirty)) return onClose();
    const saved = await Promise.all([saveName ? name.commit() : true, appearance.dirty ? appearance.commit() : true]);
    if (saved.every(Boolean)) onClose();
  };

  const upload = async (file: File | undefined) => {
    if (!file) return;
    const problem = uploadProblem(file, 'image');
    if (problem) {
      setError(problem);
      return;
    }
    setUploading(true);
    setError('');
    try {
      const name = stripExtension(file.name).trim() || `${card.name}-定妆`;
      const path = await uploadCharacterImage(file, name, progress.track(file.name));
      onSavePhotos([...paths, path]);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setUploading(false);
      progress.clear();
    }
  };

  const uploadTitle = full ? `定妆照已满 ${MAX_CHAR_REFS} 张，先摘掉一张` : '从本地上传一张定妆照挂到这张卡';
  const aiTitle = blank
    ? '先在右侧填外貌描述串 —— 空的会画出一个陌生人'
    : full
      ? `定妆照已满 ${MAX_CHAR_REFS} 张，先摘掉一张`
      : images.length > 0
        ? '以当前主参考为准再出一张（更像当前这张）'
        : '按外貌串生成定妆照（全身正面、中性背景）';

  return (
    <Modal title={`角色 · ${card.name}`} width="3xl" onClose={close}>
      <div data-testid="card-dialog">
        <div className="grid gap-5 md:grid-cols-[minmax(0,5fr)_minmax(0,6fr)]">
          <div className="space-y-3">
            <div className="relative aspect-[3/4] overflow-hidden rounded-lg border bg-muted">
              {mainUrl ? (
                <img src={mainUrl} alt={`${card.name} 主参考`} className="size-full object-contain" />
              ) : (
                <div className="flex size-full flex-col items-center justify-center gap-2 text-muted-foreground">
                  <UserRound className="size-10" strokeWidth={1.4} />
                  <span className="text-xs">还没有定妆照</span>
                </div>
              )}
              {generating && (
                <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-black/55 text-xs text-white">
                  <Loader2 className="size-5 animate-spin" />
                  出图中…
                </div>
              )}
            </div>
            {images.length > 1 && (
              <div className="flex gap-2" data-testid="card-thumbs">
                {images.map((image, i) => (
                  <div key={image.path} className="group relative">
                    <button
                      type="button"
                      title={i === 0 ? '主参考（生图 / i2v 按这个顺序挂）' : '点击设为主参考'}
                      onClick={() => i > 0 && onSavePhotos(withMainFirst(paths, i))}
                      className={cn('block size-16 overflow-hidden rounded-md border', i === 0 && 'ring-2 ring-primary')}
                    >
                      {mediaUrl(image.path) && <img src={mediaUrl(image.path)} alt="" className="size-full object-cover" />}
                      {i === 0 && (
                        <span className="absolute inset-x-0 bottom-0 bg-primary/90 text-center text-[10px] text-primary-foreground">主参考</span>
                      )}
                    </button>
                    <button
                      type="button"
                      title="从该角色上摘掉（图仍在素材库）"
                      aria-label="摘掉"
                      onClick={() => onSavePhotos(paths.filter((_, k) => k !== i))}
                      className="absolute -right-1.5 -top-1.5 hidden size-5 items-center justify-center rounded-full bg-foreground text-background group-hover:flex"
                    >
                      <X className="size-3" />
                    </button>
                  </div>
                ))}
              </div>
            )}
            <div className="flex flex-wrap items-center gap-1.5">
              <input
                ref={fileRef}
                type="file"
                accept={IMAGE_ACCEPT}
                className="hidden"
                data-testid="card-photo-input"
                onChange={(e) => {
                  const file = e.target.files?.[0];
                  e.target.value = '';
                  void upload(file);
                }}
              />
              <span title={uploadTitle}>
                <Button
                  needsBackend
                  size="sm"
                  variant="outline"
                  disabled={busy || uploading || full}
                  title={uploadTitle}
                  onClick={() => fileRef.current?.click()}
                >
                  {uploading ? <Loader2 className="animate-spin" /> : <Upload />}
                  上传
                </Button>
              </span>
              <Button
                needsBackend
                size="sm"
                variant="outline"
                disabled={busy}
                title="从已有角色图里挑（含历史上传与 AI 生成的图）"
                onClick={() => setPicking(true)}
              >
                <Images />
                {images.length > 0 ? '挑图 / 换图' : '挑定妆照'}
              </Button>
              <span title={aiTitle}>
                <Button needsBackend size="sm" disabled={busy || generating || full || blank} title={aiTitle} onClick={() => onGenerate(appearance.value)}>
                  {generating ? <Loader2 className="animate-spin" /> : <Sparkles />}
                  {generating ? '生成中' : images.length > 0 ? 'AI 再出一张' : 'AI 出定妆照'}
                </Button>
              </span>
              <span className={cn('ml-auto text-xs tabular-nums', images.length === 0 ? 'text-amber-600' : 'text-muted-foreground')}>
                {images.length}/{MAX_CHAR_REFS}
              </span>
            </div>
            <p className="text-xs text-muted-foreground">
              第 1 张是主参考（正脸优先），生图 / i2v 按这个顺序挂；点缩略图可设为主参考，× 摘掉（图仍可在「挑图」里选回）。
            </p>
            <UploadProgress status={progress.status} />
            {error && <ErrorNotice>{error}</ErrorNotice>}
            {listError && <ErrorNotice>{listError}</ErrorNotice>}
          </div>

          <div className="space-y-4">
            <div className="space-y-1.5">
              <Label htmlFor="card-name">角色名（分镜里用的称呼 —— 名字对不上，定妆照就挂不上去）</Label>
              <Input
                id="card-name"
                {...nameTie.field}
                placeholder="例：张老汉"
                value={name.value}
                className={cn(name.conflict && 'border-amber-400')}
                onChange={(e) => name.change(e.target.value)}
                // A name the storyboards cannot use stays in the field, unsaved.
                onBlur={() => nameProblem === null && void name.commit()}
              />
              {name.error && <ErrorNotice>{name.error}</ErrorNotice>}
              <EditConflictNotice box={name} id={nameTie.noticeId} />
              {nameProblem && (
                <p className="text-xs text-red-600 dark:text-red-400" data-testid="card-name-problem">
                  {nameProblem}
                </p>
              )}
            </div>
            <div className="space-y-1.5">
              <div className="flex items-center">
                <Label htmlFor="card-appearance" className="flex-1">
                  外貌描述串（逐字拼进每一镜的画面提示词）
                </Label>
                <span className="text-xs tabular-nums text-muted-foreground">
                  {appearance.value.length}/{APPEARANCE_MAX_CHARS}
                </span>
              </div>
              <Textarea
                id="card-appearance"
                {...appearanceTie.field}
                rows={5}
                maxLength={APPEARANCE_MAX_CHARS}
                placeholder={APPEARANCE_PLACEHOLDER}
                value={appearance.value}
                className={cn((blank || appearance.conflict) && 'border-amber-400')}
                onChange={(e) => appearance.change(e.target.value)}
                onBlur={() => void appearance.commit()}
              />
              {appearance.error && <ErrorNotice>{appearance.error}</ErrorNotice>}
              <EditConflictNotice box={appearance} id={appearanceTie.noticeId} />
              {images.length > 0 && (
                <p className="text-xs text-muted-foreground">
                  {
                    '外貌串会逐字拼进每一镜的画面提示词 —— 改串后建议点左下「AI 再出一张」让定妆照跟上； 串和图描述不一致时，出片的脸和衣服都会往中间飘。'
                  }
                </p>
              )}
            </div>
            <div className="space-y-1.5">
              <Label htmlFor="card-voice">音色绑定（对话形态出片时按「本镜说话人」取它）</Label>
              <Select id="card-voice" value={card.voiceSourceId ?? ''} disabled={busy} onChange={(e) => onSetVoice(e.target.value)}>
                <option value="">不绑 · R7 原生人声</option>
                {voiceSources.map((v) => (
                  <option key={v.id} value={v.id}>
                    {voiceOptionLabel(v)}
                  </option>
                ))}
              </Select>
              <p className={cn('text-xs', hint.variant === 'bad' ? 'text-red-600 dark:text-red-400' : 'text-muted-foreground')} data-testid="voice-hint">
                {hint.text}
              </p>
            </div>
          </div>
        </div>

        <div className="mt-5 flex items-center gap-2 border-t pt-3">
          <ConfirmButton
            needsBackend
            size="sm"
            variant="ghost"
            idleClassName="text-destructive"
            armedChildren="确认删除"
            armedNote="仅删卡，素材库里的图保留"
            windowMs={null}
            cancelChildren="取消"
            armedTitle={`删除角色卡「${nameInText(card.name)}」；素材库里的图保留`}
            disabled={busy}
            onConfirm={onDelete}
          >
            <Trash2 />
            删除角色
          </ConfirmButton>
        </div>
      </div>

      {picking && (
        <CharacterImagePicker
          card={card}
          onConfirm={(chosen) => {
            onSavePhotos(chosen);
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      )}
    </Modal>
  );
}
