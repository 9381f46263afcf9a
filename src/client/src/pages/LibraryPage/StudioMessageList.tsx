import { useEffect, useRef, useState } from 'react';
import { Bookmark, Check, CircleCheck, Loader2, RefreshCw, TriangleAlert, UserRound } from 'lucide-react';
import { Button, Input, Select, Textarea } from '@/components/ui';
import { localApi, mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { APPEARANCE_MAX_CHARS, ASSET_TYPES } from '@/lib/character-card';
import type { LibraryAssetType } from '@/lib/types';
import { cn } from '@/lib/utils';
import { AskUserCard } from '@/chat/AskUserCard';
import type { AskUserAnswer } from '@/chat/askUser';
import { askCallHolder } from '@/chat/useAnswerFocus';
import { partsOf, isPlainObject, type ChatMessage, type LoosePart } from '@/chat/types';
import { defaultAssetName, parseReferenceMarker, pathTail } from './studio';
import { nameInText } from '@/lib/userText';

export const REGENERATE_TEXT = '再出一张，主体与画风保持一致';

const typeLabel = (type: string) => ASSET_TYPES.find((t) => t.type === type)?.label ?? type;

export interface SaveImageActionsProps {
  imagePath: string;
  prompt: string;
  defaultType: LibraryAssetType;
  onSaved: () => void;
}

interface AssetSaveReply {
  existed?: boolean;
  asset?: { name?: string };
}
interface CardSaveReply {
  existed?: boolean;
  card?: { name?: string; images?: unknown[] };
}

/** Saves a generated picture as a library asset of a chosen type, or as a character card. */
export function SaveImageActions({ imagePath, prompt, defaultType, onSaved }: SaveImageActionsProps) {
  const [form, setForm] = useState<'none' | 'asset' | 'character'>('none');
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState('');
  const [error, setError] = useState('');
  const [assetType, setAssetType] = useState<LibraryAssetType>(defaultType);
  const [assetName, setAssetName] = useState(() => defaultAssetName(prompt));
  const [charName, setCharName] = useState('');
  const [appearance, setAppearance] = useState(() => prompt.trim().slice(0, APPEARANCE_MAX_CHARS));

  const run = async (save: () => Promise<string>) => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      const text = await save();
      setDone(text);
      setForm('none');
      onSaved();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const saveAsset = () =>
    run(async () => {
      const reply = await localApi.post<AssetSaveReply>('/agent/image-chat/save', {
        kind: 'asset',
        imagePath,
        assetType,
        name: assetName.trim() || defaultAssetName(prompt),
      });
      return reply?.existed
        ? `素材库已有「${nameInText(reply.asset?.name ?? '')}」，已复用未重复登记`
        : `已存入「${typeLabel(assetType)}」`;
    });

  const saveCharacter = () =>
    run(async () => {
      const reply = await localApi.post<CardSaveReply>('/agent/image-chat/save', {
        kind: 'character',
        imagePath,
        name: charName.trim(),
        appearance: appearance.trim(),
      });
      const name = reply?.card?.name ?? '';
      return reply?.existed
        ? `「${nameInText(name)}」已有角色卡，定妆照已并入（共 ${reply.card?.images?.length ?? 0} 张）`
        : `已存为角色卡「${nameInText(name)}」`;
    });

  if (done) {
    return (
      <div className="flex items-center gap-1.5 text-xs text-emerald-700 dark:text-emerald-400" data-testid="save-done">
        <CircleCheck className="size-3.5" />
        {done}
      </div>
    );
  }

  return (
    <div className="space-y-2">
      {form === 'none' &&
        (defaultType === 'character' ? (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => setForm('character')}>
            <UserRound />
            存为角色卡
          </Button>
        ) : (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => setForm('asset')}>
            <Bookmark />
            保存到素材库
          </Button>
        ))}
      {form === 'asset' && (
        <div className="flex flex-wrap items-center gap-2" data-testid="save-asset-form">
          <div className="w-32">
            <Select aria-label="素材分类" value={assetType} onChange={(e) => setAssetType(e.target.value as LibraryAssetType)}>
              {ASSET_TYPES.map((t) => (
                <option key={t.type} value={t.type}>
                  {t.label}
                </option>
              ))}
            </Select>
          </div>
          <Input
            autoFocus
            className="w-48"
            placeholder="素材名称"
            aria-label="素材名称"
            value={assetName}
            onChange={(e) => setAssetName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) void saveAsset();
            }}
          />
          <Button size="sm" disabled={busy || !assetName.trim()} onClick={() => void saveAsset()}>
            {busy && <Loader2 className="animate-spin" />}
            确认
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setForm('none')}>
            取消
          </Button>
        </div>
      )}
      {form === 'character' && (
        <div className="space-y-2" data-testid="save-character-form">
          <Input
            autoFocus
            placeholder="角色名（分镜里用的称呼，如：张老汉）"
            aria-label="角色名"
            value={charName}
            onChange={(e) => setCharName(e.target.value)}
          />
          <Textarea
            rows={3}
            maxLength={APPEARANCE_MAX_CHARS}
            aria-label="外貌描述串"
            placeholder="外貌描述串：性别年龄、五官发型、服装、画风（逐字拼进每一镜的画面提示词）"
            value={appearance}
            onChange={(e) => setAppearance(e.target.value)}
          />
          <p className="text-xs text-muted-foreground">已按提示词预填，删掉构图 / 光线部分只留人物特征更好</p>
          <div className="flex gap-2">
            <Button size="sm" disabled={busy || !charName.trim()} onClick={() => void saveCharacter()}>
              {busy && <Loader2 className="animate-spin" />}
              确认
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setForm('none')}>
              取消
            </Button>
          </div>
        </div>
      )}
      {error && <p className="text-xs text-red-600 dark:text-red-400">{error}</p>}
    </div>
  );
}

export interface GeneratedImageCardProps {
  input: unknown;
  output: unknown;
  state: unknown;
  errorText: unknown;
  assetType: LibraryAssetType;
  onSaved: () => void;
  onRegenerate: (text: string) => void;
  onImageLoad: () => void;
}

/** One generate_image call: waiting, failed, or the picture with its prompt and save actions. */
export function GeneratedImageCard({ input, output, state, errorText, assetType, onSaved, onRegenerate, onImageLoad }: GeneratedImageCardProps) {
  const frame = 'max-w-[85%] rounded-xl border bg-card p-3';
  if (state === 'output-error') {
    return (
      <div className={cn(frame, 'text-sm text-red-600 dark:text-red-400')} data-testid="generated-image">
        {typeof errorText === 'string' && errorText ? errorText : '生成失败，可让智能体重试'}
      </div>
    );
  }
  if (state !== 'output-available') {
    return (
      <div className={cn(frame, 'flex items-center gap-2 text-sm text-muted-foreground')} data-testid="generated-image">
        <Loader2 className="size-4 animate-spin" />
        出图中（约 5–10 秒，一张 ¥0.0075）…
      </div>
    );
  }
  const imagePath = isPlainObject(output) && typeof output.imagePath === 'string' ? output.imagePath : '';
  const url = mediaUrl(imagePath);
  if (!url) {
    return (
      <div className={cn(frame, 'text-sm text-muted-foreground')} data-testid="generated-image">
        生成结果缺少图片路径
      </div>
    );
  }
  const prompt = isPlainObject(input) && typeof input.prompt === 'string' ? input.prompt : '';
  return (
    <div className={cn(frame, 'space-y-2')} data-testid="generated-image">
      <img src={url} alt="生成结果" className="max-h-[42vh] rounded-md object-contain" onLoad={onImageLoad} />
      {prompt.trim() && <p className="line-clamp-2 text-xs text-muted-foreground">提示词：{prompt.trim()}</p>}
      <div className="flex flex-wrap items-start gap-2">
        <SaveImageActions imagePath={imagePath} prompt={prompt} defaultType={assetType} onSaved={onSaved} />
        <Button size="sm" variant="ghost" onClick={() => onRegenerate(REGENERATE_TEXT)}>
          <RefreshCw />
          再出一张
        </Button>
      </div>
    </div>
  );
}

/** A save the agent made by itself. */
export function SaveToolChip({ part }: { part: LoosePart }) {
  const label = part.type === 'tool-save_character_card' ? '存为角色卡' : '保存到素材库';
  const base = 'inline-flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs';
  if (part.state === 'output-error') {
    return (
      <span className={cn(base, 'border-amber-200 bg-amber-50 text-amber-700 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-300')}>
        <TriangleAlert className="size-3.5" />
        {label}失败
      </span>
    );
  }
  if (part.state === 'output-available') {
    const name = isPlainObject(part.output) && typeof part.output.name === 'string' && part.output.name ? part.output.name : '完成';
    return (
      <span className={cn(base, 'border-emerald-200 bg-emerald-50 text-emerald-700 dark:border-emerald-500/30 dark:bg-emerald-500/10 dark:text-emerald-300')}>
        <Check className="size-3.5" />
        {label}：{name}
      </span>
    );
  }
  return (
    <span className={cn(base, 'text-muted-foreground')}>
      <Loader2 className="size-3.5 animate-spin" />
      {label}…
    </span>
  );
}

export interface StudioMessageListProps {
  messages: ChatMessage[];
  streaming: boolean;
  assetType: LibraryAssetType;
  onToolAnswer: (toolCallId: string, answer: AskUserAnswer) => void;
  onSaved: () => void;
  onSend: (text: string) => void;
}

function UserText({ text }: { text: string }) {
  const { body, refs } = parseReferenceMarker(text);
  return (
    <div className="flex flex-col items-end gap-1.5">
      {refs && refs.length > 0 && (
        <div className="flex flex-wrap justify-end gap-1">
          {refs.map((path, i) => {
            const url = mediaUrl(path);
            return url ? (
              <img
                key={`${path}-${i}`}
                src={url}
                alt="参考图原料"
                title={`生图原料 · ${pathTail(path)}`}
                className="size-10 rounded-md border object-cover"
              />
            ) : null;
          })}
        </div>
      )}
      {body && (
        <div className="max-w-[85%] whitespace-pre-wrap break-words rounded-2xl bg-primary px-3.5 py-2 text-primary-foreground">
          {body}
        </div>
      )}
    </div>
  );
}

/** The studio's conversation: user bubbles with their references, pictures as cards. */
export function StudioMessageList({ messages, streaming, assetType, onToolAnswer, onSaved, onSend }: StudioMessageListProps) {
  const endRef = useRef<HTMLDivElement>(null);
  // newer engines return a promise from scrollIntoView; an effect must not return it
  const scrollToEnd = () => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  };
  useEffect(() => {
    scrollToEnd();
  }, [messages]);

  return (
    <div className="space-y-3" data-testid="studio-messages">
      {messages.map((message) => {
        const mine = message.role === 'user';
        return (
          <div key={message.id} className={cn('flex flex-col gap-2', mine ? 'items-end' : 'items-start')} data-role={message.role}>
            {partsOf(message).map((part, i) => {
              const key = `${message.id}-${i}`;
              if (part.type === 'text') {
                const text = typeof part.text === 'string' ? part.text : '';
                if (!text.trim()) return null;
                if (mine) return <UserText key={key} text={text} />;
                return (
                  <div key={key} className="max-w-[85%] whitespace-pre-wrap break-words text-sm">
                    {text}
                  </div>
                );
              }
              if (part.type === 'tool-ask_user') {
                return (
                  <div key={key} className="w-full max-w-[85%]" {...askCallHolder(part.toolCallId)}>
                    <AskUserCard part={part} streaming={streaming} onToolAnswer={onToolAnswer} />
                  </div>
                );
              }
              if (part.type === 'tool-generate_image') {
                return (
                  <GeneratedImageCard
                    key={key}
                    input={part.input}
                    output={part.output}
                    state={part.state}
                    errorText={part.errorText}
                    assetType={assetType}
                    onSaved={onSaved}
                    onRegenerate={onSend}
                    onImageLoad={scrollToEnd}
                  />
                );
              }
              if (part.type === 'tool-save_asset' || part.type === 'tool-save_character_card') {
                return <SaveToolChip key={key} part={part} />;
              }
              return null;
            })}
          </div>
        );
      })}
      <div ref={endRef} />
    </div>
  );
}
