import { useEffect, useRef, useState, type KeyboardEvent, type MutableRefObject } from 'react';
import { Clapperboard, ImagePlus, Images, Loader2, Send, X } from 'lucide-react';
import { Button, UserText } from '@/components/ui';
import { nameInText } from '@/lib/userText';
import { useSharedRef } from '@/hooks/useSharedRef';
import { cn } from '@/lib/utils';

export interface ComposerAttachment {
  path: string;
  name: string;
  url?: string;
}

export interface ChatComposerProps {
  busy?: boolean;
  disabled?: boolean;
  placeholder?: string;
  hint?: string;
  attachments?: ComposerAttachment[];
  onAttach?: () => void;
  onPickFromLibrary?: () => void;
  onRemoveAttachment?: (path: string) => void;
  onUploadVideo?: () => void;
  uploadingVideo?: boolean;
  onSend: (text: string) => void;
  /** The text area, for a page that brings the keyboard back to it. */
  inputRef?: MutableRefObject<HTMLTextAreaElement | null>;
}

export const DEFAULT_COMPOSER_PLACEHOLDER = '粘贴文案，或说说想做什么视频…（Enter 发送，Shift+Enter 换行）';
const MIN_ROWS = 2;
const MAX_ROWS = 8;

/** Visible rows for a text: its line count, kept between 2 and 8. */
export function composerRows(text: string): number {
  const lines = text.split('\n').length;
  return Math.min(MAX_ROWS, Math.max(MIN_ROWS, lines));
}

export function ChatComposer({
  busy = false,
  disabled = false,
  placeholder = DEFAULT_COMPOSER_PLACEHOLDER,
  hint,
  attachments,
  onAttach,
  onPickFromLibrary,
  onRemoveAttachment,
  onUploadVideo,
  uploadingVideo = false,
  onSend,
  inputRef,
}: ChatComposerProps) {
  const [text, setText] = useState('');
  const [areaRef, setArea] = useSharedRef(inputRef);
  const blocked = busy || disabled;
  const trimmed = text.trim();
  const canSend = !blocked && trimmed !== '';

  // The box is disabled while the answer runs; the focus comes back once it is enabled again,
  // unless it went on meanwhile (to a question card that came with the answer).
  const refocus = useRef(false);
  useEffect(() => {
    if (blocked || !refocus.current) return;
    refocus.current = false;
    const active = document.activeElement;
    if (!active || active === document.body || active === areaRef.current || !active.isConnected) areaRef.current?.focus();
  }, [blocked]);

  const send = () => {
    if (!canSend) return;
    onSend(trimmed);
    setText('');
    refocus.current = true;
    areaRef.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey) return;
    // Enter that picks an input-method candidate belongs to the input method
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    send();
  };

  return (
    <div className="shrink-0 border-t bg-background/80 px-4 pt-3 pb-3 backdrop-blur">
      <div className="mx-auto max-w-2xl">
        <div className="rounded-2xl border bg-card shadow-xs transition-colors focus-within:border-primary/70 focus-within:ring-2 focus-within:ring-primary/20">
          {attachments && attachments.length > 0 && (
            <div className="flex flex-wrap gap-1.5 px-2.5 pt-2.5">
              {attachments.map((a) => (
                <span
                  key={a.path}
                  title={`生图原料 · ${nameInText(a.name)}（不进素材库）`}
                  className="inline-flex items-center gap-1.5 rounded-md border bg-muted px-1.5 py-1 text-xs"
                >
                  {a.url ? (
                    <img src={a.url} alt="" className="size-6 rounded object-cover" />
                  ) : (
                    <ImagePlus className="size-4 text-muted-foreground" />
                  )}
                  <UserText className="max-w-24">{a.name}</UserText>
                  {onRemoveAttachment && (
                    <button
                      type="button"
                      aria-label="移除"
                      className="rounded p-0.5 text-muted-foreground hover:bg-accent hover:text-foreground"
                      onClick={() => onRemoveAttachment(a.path)}
                    >
                      <X className="size-3" />
                    </button>
                  )}
                </span>
              ))}
            </div>
          )}
          <div className="flex items-end gap-1.5 p-2">
            {onAttach && (
              <Button needsBackend type="button" variant="ghost" size="icon" disabled={blocked} title="上传参考图（生图原料，不进素材库，最多 3 张）" onClick={onAttach}>
                <ImagePlus />
              </Button>
            )}
            {onPickFromLibrary && (
              <Button needsBackend type="button" variant="ghost" size="icon" disabled={blocked} title="从素材库选参考图（与上传并排的第二个来源）" onClick={onPickFromLibrary}>
                <Images />
              </Button>
            )}
            {onUploadVideo && (
              <Button
                needsBackend
                type="button"
                variant="ghost"
                size="icon"
                disabled={blocked || uploadingVideo}
                title="上传参考视频（自动抽帧解析，学习后帮你二创）"
                onClick={onUploadVideo}
              >
                {uploadingVideo ? <Loader2 className="animate-spin" /> : <Clapperboard />}
              </Button>
            )}
            <textarea
              ref={setArea}
              data-testid="composer-input"
              value={text}
              rows={composerRows(text)}
              placeholder={placeholder}
              disabled={blocked}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={onKeyDown}
              className="max-h-48 min-w-0 flex-1 resize-none bg-transparent px-1.5 py-1.5 text-[15px] leading-relaxed outline-none placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-60"
            />
            <Button
              needsBackend
              type="button"
              size="icon"
              title="发送"
              aria-label="发送"
              disabled={!canSend}
              onClick={send}
              className={cn('shrink-0 rounded-xl bg-gradient-to-br from-primary to-amber-500 text-white')}
            >
              {busy ? <Loader2 className="animate-spin" /> : <Send />}
            </Button>
          </div>
        </div>
        {hint && <p className="mt-1.5 text-center text-xs text-muted-foreground">{hint}</p>}
      </div>
    </div>
  );
}
