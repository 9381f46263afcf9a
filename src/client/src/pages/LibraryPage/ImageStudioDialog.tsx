import { useMemo, useRef, useState } from 'react';
import { ImageIcon, Loader2, MessageSquarePlus } from 'lucide-react';
import { Button, Modal, UploadProgress } from '@/components/ui';
import { useAiKillSwitch } from '@/app/policy';
import { apiBase, mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { checkUploads, uploadForm } from '@/lib/uploads';
import { nameInText } from '@/lib/userText';
import { useUploadProgress } from '@/hooks/useUploadProgress';
import { ASSET_TYPES } from '@/lib/character-card';
import type { LibraryAssetType } from '@/lib/types';
import { ChatComposer, type ComposerAttachment } from '@/chat/ChatComposer';
import {
  AgentChatTransport,
  IMAGE_STUDIO_SCOPE,
  disposeChat,
  getOrCreateChat,
  isBusyStatus,
  useChat,
  type AgentChat,
} from '@/chat/chatCore';
import { ChatErrorBar } from '@/chat/ChatErrorBar';
import { MESSAGE_REGION, MESSAGE_REGION_RING } from '@/chat/scrollByKey';
import { useAnswerFocus } from '@/chat/useAnswerFocus';
import { interruptDanglingToolCalls, storeMessages } from '@/chat/messageStore';
import type { AskUserAnswer } from '@/chat/askUser';
import type { ChatMessage } from '@/chat/types';
import { stripExtension } from './fileNames';
import { ReferenceImagePicker, type PickedReference } from './ReferenceImagePicker';
import { StudioMessageList } from './StudioMessageList';
import { IMAGE_STUDIO_STORAGE_KEY, MAX_STUDIO_REFS, STUDIO_HINT_SUFFIX, studioPreset, withReferenceMarker } from './studio';

/**
 * Extra body of every studio request. One object for the module: the chat's transport keeps it,
 * and the chat outlives the dialog, so a request carries the type of the dialog open (or last open).
 */
export const studioRequestBody: { assetType: string } = { assetType: 'character' };

const GENERIC_ERROR_TEXT = '出图助手服务出错了，请稍后再试';
const IMAGE_ACCEPT = '.png,.jpg,.jpeg,.webp';

function studioChat(): AgentChat {
  return getOrCreateChat({
    scope: IMAGE_STUDIO_SCOPE,
    storageKey: IMAGE_STUDIO_STORAGE_KEY,
    transport: () =>
      new AgentChatTransport<ChatMessage>({ api: `${apiBase()}/api/agent/image-chat`, body: studioRequestBody }),
  });
}

/** Keeps the order, drops repeated paths, stops at the limit. */
function appendAttachments(list: ComposerAttachment[], extra: ComposerAttachment[]): ComposerAttachment[] {
  const next = [...list];
  for (const item of extra) {
    if (next.length >= MAX_STUDIO_REFS) break;
    if (!next.some((a) => a.path === item.path)) next.push(item);
  }
  return next;
}

export interface ImageStudioDialogProps {
  assetType: LibraryAssetType;
  onSaved: () => void;
  onClose: () => void;
}

/** The library's AI image studio: one conversation with the image agent for all asset types. */
export function ImageStudioDialog({ assetType, onSaved, onClose }: ImageStudioDialogProps) {
  const label = ASSET_TYPES.find((t) => t.type === assetType)?.label ?? assetType;
  const preset = studioPreset(assetType);
  studioRequestBody.assetType = assetType;

  const killSwitch = useAiKillSwitch();
  const [generation, setGeneration] = useState(0);
  // a new generation after "新对话": the disposed scope then yields a fresh chat
  const chat = useMemo(() => studioChat(), [generation]);
  const { messages, status, error, sendMessage, addToolResult, clearError, setMessages, regenerate } = useChat({ chat });
  const streaming = isBusyStatus(status);
  const empty = messages.length === 0;

  const [attachments, setAttachments] = useState<ComposerAttachment[]>([]);
  const [uploading, setUploading] = useState(false);
  const progress = useUploadProgress();
  const [uploadMessage, setUploadMessage] = useState('');
  const [picking, setPicking] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const composerRef = useRef<HTMLTextAreaElement | null>(null);
  const expectAnswer = useAnswerFocus({ listRef, composerRef, streaming });

  const send = (text: string) => {
    // a second request while one streams would write two answers into one conversation
    if (isBusyStatus(chat.status)) return;
    interruptDanglingToolCalls(chat.messages, setMessages);
    const body = withReferenceMarker(
      text,
      attachments.map((a) => a.path),
    );
    setAttachments([]);
    void sendMessage({ text: body });
    expectAnswer();
  };

  const newConversation = () => {
    disposeChat(IMAGE_STUDIO_SCOPE);
    storeMessages(IMAGE_STUDIO_STORAGE_KEY, []);
    clearError();
    setGeneration((n) => n + 1);
  };

  const onToolAnswer = (toolCallId: string, answer: AskUserAnswer) => {
    expectAnswer(toolCallId);
    void addToolResult({ tool: 'ask_user', toolCallId, output: answer } as Parameters<typeof addToolResult>[0]);
  };

  /**
   * Every file is checked before any is sent, so a refused one neither stops
   * the good ones nor goes unnamed; a failure of the back end ends the run.
   */
  const uploadReferences = async (files: File[]) => {
    if (files.length === 0) return;
    if (attachments.length + files.length > MAX_STUDIO_REFS) {
      setUploadMessage(`参考图最多 ${MAX_STUDIO_REFS} 张`);
      return;
    }
    const { accepted, refused } = checkUploads(files, 'image');
    const problems = [...refused];
    setUploading(true);
    setUploadMessage(problems.join('\n'));
    try {
      for (const [i, file] of accepted.entries()) {
        const form = new FormData();
        form.append('file', file);
        let path: string;
        try {
          const reply = await uploadForm<{ path?: string }>('/assets/upload-reference', form, {
            onProgress: progress.track(file.name, i, accepted.length),
          });
          path = reply?.path ?? '';
        } catch (e) {
          problems.push(`「${nameInText(file.name)}」：${errorText(e)}`);
          setUploadMessage(problems.join('\n'));
          break;
        }
        if (!path) continue;
        const item = { path, name: stripExtension(file.name) || '参考图', url: mediaUrl(path) };
        setAttachments((prev) => appendAttachments(prev, [item]));
      }
    } finally {
      setUploading(false);
      progress.clear();
    }
  };

  const onPicked = (items: PickedReference[]) => {
    setAttachments((prev) => appendAttachments(prev, items.map((i) => ({ path: i.path, name: i.name, url: mediaUrl(i.path) }))));
    setPicking(false);
  };

  const lastIsAssistant = messages[messages.length - 1]?.role === 'assistant';

  return (
    <Modal title={`AI 生图 · ${label}`} width="3xl" onClose={onClose}>
      <div className="-m-4 flex h-[70vh] flex-col" data-testid="image-studio">
        <div className="flex items-center gap-2 border-b px-4 py-2 text-xs text-muted-foreground">
          <p className="min-w-0 flex-1">
            用大白话说想要的{assetType === 'character' ? '角色' : '图'}，智能体替你写提示词并直接出图；看图提修改，满意点保存
          </p>
          <Button variant="ghost" size="sm" title="清空当前对话，重新开始" onClick={newConversation}>
            <MessageSquarePlus />
            新对话
          </Button>
        </div>

        {error && (
          <ChatErrorBar
            compact
            error={error}
            fallbackText={GENERIC_ERROR_TEXT}
            onDismiss={clearError}
            onRetry={() => void regenerate()}
            className="border-red-200 bg-red-50 text-xs text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
          />
        )}

        <div ref={listRef} {...MESSAGE_REGION} className={`min-h-0 flex-1 overflow-y-auto px-4 py-4 ${MESSAGE_REGION_RING}`}>
          {empty ? (
            <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
              <div className="flex size-12 items-center justify-center rounded-xl bg-primary/10 text-primary">
                <ImageIcon className="size-6" />
              </div>
              <div className="text-base font-semibold">{preset.emptyTitle}</div>
              <p className="max-w-md text-xs text-muted-foreground">{preset.emptyDesc}</p>
              <div className="flex flex-wrap justify-center gap-2">
                {preset.starters.map((s) => (
                  <button
                    key={s}
                    type="button"
                    onClick={() => send(s)}
                    className="rounded-full border px-3 py-1.5 text-xs transition-colors hover:border-primary/50 hover:bg-accent"
                  >
                    {s}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            <StudioMessageList
              messages={messages}
              streaming={streaming}
              assetType={assetType}
              onToolAnswer={onToolAnswer}
              onSaved={onSaved}
              onSend={send}
            />
          )}
          {streaming && !empty && !lastIsAssistant && (
            <div className="mt-3 flex items-center gap-2 text-xs text-muted-foreground">
              <Loader2 className="size-3.5 animate-spin" />
              智能体正在思考…
            </div>
          )}
        </div>

        <UploadProgress status={progress.status} className="px-4 pb-1" />
        {uploadMessage && <p className="whitespace-pre-line px-4 pb-1 text-xs text-red-600 dark:text-red-400">{uploadMessage}</p>}
        <input
          ref={fileRef}
          type="file"
          accept={IMAGE_ACCEPT}
          multiple
          className="hidden"
          data-testid="studio-file-input"
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = '';
            void uploadReferences(files);
          }}
        />
        <ChatComposer
          busy={streaming || uploading}
          disabled={killSwitch.disabled}
          placeholder={killSwitch.disabled ? killSwitch.message : preset.placeholder}
          hint={preset.hint + STUDIO_HINT_SUFFIX}
          attachments={attachments}
          onAttach={() => fileRef.current?.click()}
          onPickFromLibrary={() => setPicking(true)}
          onRemoveAttachment={(path) => setAttachments((prev) => prev.filter((a) => a.path !== path))}
          onSend={send}
          inputRef={composerRef}
        />
      </div>
      {picking && (
        <ReferenceImagePicker
          defaultType={assetType}
          excludePaths={attachments.map((a) => a.path)}
          remaining={MAX_STUDIO_REFS - attachments.length}
          onConfirm={onPicked}
          onClose={() => setPicking(false)}
        />
      )}
    </Modal>
  );
}
