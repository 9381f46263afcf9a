import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { FileText, History, MessageSquarePlus, Sparkles, TriangleAlert, X } from 'lucide-react';
import { useNavigate } from 'react-router-dom';
import { Button, UploadProgress, UserText } from '@/components/ui';
import { useUploadProgress } from '@/hooks/useUploadProgress';
import { uploadForm } from '@/lib/uploads';
import { useAiKillSwitch } from '@/app/policy';
import { useRouteHeading } from '@/app/routeFocus';
import { apiBase, localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { isEntryField, offerFocus, placeFocus } from '@/lib/focus';
import type { Asset } from '@/lib/types';
import { nameInText } from '@/lib/userText';
import { cn } from '@/lib/utils';
import { deleteArchive, archiveTitle, listArchives, saveArchive } from '@/chat/archives';
import type { AskUserAnswer } from '@/chat/askUser';
import { BatchProgressStrip } from '@/chat/BatchProgressStrip';
import { CardStateProvider } from '@/chat/cardState';
import {
  consoleScope,
  disposeChat,
  getChat,
  getOrCreateChat,
  isBusyStatus,
  streamingScopesSnapshot,
  subscribeStreamingScopes,
  useChat,
  whenIdle,
  type AgentChat,
} from '@/chat/chatCore';
import { ChatComposer, DEFAULT_COMPOSER_PLACEHOLDER } from '@/chat/ChatComposer';
import { ChatErrorBar } from '@/chat/ChatErrorBar';
import { ChatHistoryPanel } from '@/chat/ChatHistoryPanel';
import { ChatMessageList } from '@/chat/ChatMessageList';
import {
  CONSOLE_SUGGESTIONS,
  appendScriptText,
  baseNameOf,
  latestSubmittedBatchId,
  referenceVideoMessage,
  scriptSuggestion,
  streamingScriptIds,
  uploadFailedMessage,
} from '@/chat/consoleHelpers';
import { interruptDanglingToolCalls, loadStoredMessages, storeMessages } from '@/chat/messageStore';
import { removeKey } from '@/chat/safeStorage';
import {
  VIDEO_ACCEPT,
  deleteScript,
  importScripts,
  loadScripts,
  readActiveScriptId,
  scriptChatKey,
  scriptDisplayName,
  writeActiveScriptId,
  type ScriptFile,
} from '@/chat/scriptLibrary';
import { ScriptLibraryPanel } from '@/chat/ScriptLibraryPanel';
import { TemplateGrid } from '@/chat/TemplateGrid';
import { useAnswerFocus } from '@/chat/useAnswerFocus';
import type { ChatArchive, ChatMessage } from '@/chat/types';

const GENERIC_ERROR_TEXT = '智能体服务出错了，请稍后再试';
const KILL_SWITCH_HINT = 'AI 服务临时停止中：文库（左侧）仍可导入、上传、编辑与导出文案，恢复后即可继续对话';
const DEFAULT_HINT = '智能体只在你确认后才会创建批次；估价、配置都可以在对话里改';
const NOT_ARCHIVED_NOTICE = '浏览器存储空间已满，这段对话没能存入历史，仍保留在这里。可以删掉几条历史对话后再试。';
const NOT_RESTORED_NOTICE = '浏览器存储空间已满，没能恢复这段对话：它仍在历史里，当前对话也保留着。可以删掉几条历史对话后再试。';

/** Chats with a user send on its way: a second click before the request starts must not send again. */
const pendingSends = new WeakSet<AgentChat>();

function chatFor(scriptId: string | null): AgentChat {
  return getOrCreateChat({
    scope: consoleScope(scriptId),
    api: `${apiBase()}/api/agent/chat`,
    storageKey: scriptChatKey(scriptId),
  });
}

export function ConsolePage() {
  const pageHeading = useRouteHeading();
  const navigate = useNavigate();
  const killSwitch = useAiKillSwitch();
  const [scripts, setScripts] = useState<ScriptFile[]>(loadScripts);
  const [selectedId, setSelectedId] = useState<string | null>(() => {
    const stored = readActiveScriptId();
    return stored && scripts.some((s) => s.id === stored) ? stored : null;
  });
  const [resetCounter, setResetCounter] = useState(0);
  const [uploadCount, setUploadCount] = useState(0);
  const videoProgress = useUploadProgress();
  const [fetchingVideo, setFetchingVideo] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [archives, setArchives] = useState<ChatArchive[]>(listArchives);
  const [archiveNotice, setArchiveNotice] = useState<string | null>(null);
  const videoInputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const composerRef = useRef<HTMLTextAreaElement | null>(null);
  const openingRef = useRef<HTMLHeadingElement>(null);

  const selected = scripts.find((s) => s.id === selectedId) ?? null;
  // the reset counter is a dependency on purpose: after a reset the scope yields its next chat
  const chat = useMemo(() => chatFor(selectedId), [selectedId, resetCounter]);
  const { messages, status, error, addToolResult, regenerate, clearError } = useChat({ chat });
  const streaming = isBusyStatus(status);
  const empty = messages.length === 0;

  const snapshot = useSyncExternalStore(subscribeStreamingScopes, streamingScopesSnapshot);
  const streamingIds = useMemo(() => streamingScriptIds(snapshot), [snapshot]);
  const batchId = useMemo(() => latestSubmittedBatchId(messages), [messages]);
  // A batch that came with the answer running now (not one of a conversation reopened).
  const [createdNow, setCreatedNow] = useState<string | null>(null);
  useEffect(() => {
    if (streaming && batchId) setCreatedNow(batchId);
  }, [streaming, batchId]);
  const expectAnswer = useAnswerFocus({ listRef, composerRef, streaming });

  // After an import or a restore the conversation shown is another one: the keyboard goes
  // to it (its opening heading, or its messages), also from the panel's button that did it.
  const showConversation = useRef(false);
  useEffect(() => {
    if (!showConversation.current) return;
    showConversation.current = false;
    const target = openingRef.current ?? listRef.current;
    const active = document.activeElement;
    const fromPanel = active instanceof Element && !isEntryField(active) && active.closest('[data-testid="script-panel"]') !== null;
    if (fromPanel) placeFocus(target);
    else offerFocus(target);
  });

  /** The one road for every message: close open tool calls, carry the script on the first message, send. */
  const sendTo = useCallback((target: AgentChat, script: ScriptFile | null, text: string) => {
    interruptDanglingToolCalls(target.messages, (next) => {
      target.messages = next;
    });
    const body = target.messages.length === 0 && script ? appendScriptText(script, text) : text;
    pendingSends.add(target);
    void target.sendMessage({ text: body }).finally(() => pendingSends.delete(target));
  }, []);

  const sendFromUser = (text: string) => {
    if (isBusyStatus(chat.status) || pendingSends.has(chat)) return;
    sendTo(chat, selected, text);
    expectAnswer();
  };

  /** Reference-video messages wait for a running answer so two streams never write one conversation. */
  const sendWhenIdle = async (scriptId: string | null, script: ScriptFile | null, text: string) => {
    let target = chatFor(scriptId);
    await whenIdle(target);
    if (getChat(consoleScope(scriptId)) !== target) target = chatFor(scriptId);
    sendTo(target, script, text);
  };

  const select = (id: string | null) => {
    setSelectedId(id);
    writeActiveScriptId(id);
  };

  const onImport = (files: Array<{ name: string; content: string }>) => {
    const list = importScripts(files);
    setScripts(list);
    if (files.length > 0) {
      const match = list.find((s) => s.name === files[0].name);
      if (match) {
        select(match.id);
        showConversation.current = true;
      }
    }
  };

  const onDelete = (id: string) => {
    setScripts(deleteScript(id));
    disposeChat(consoleScope(id));
    if (id === selectedId) setSelectedId(null);
  };

  /** Puts a conversation into the history; false when storage refused it (nothing may be removed then). */
  const archiveMessages = (scriptId: string | null, list: ChatMessage[]): boolean => {
    if (list.length === 0) return true;
    const script = scripts.find((s) => s.id === scriptId) ?? null;
    const result = saveArchive({
      title: archiveTitle(list),
      scope: scriptId ?? 'free',
      scopeLabel: script ? scriptDisplayName(script.name) : '自由会话',
      messages: list,
    });
    setArchives(result.archives);
    return result.stored;
  };

  const newConversation = () => {
    setArchiveNotice(null);
    if (!archiveMessages(selectedId, chat.messages)) {
      setArchiveNotice(NOT_ARCHIVED_NOTICE);
      return;
    }
    disposeChat(consoleScope(selectedId));
    removeKey(scriptChatKey(selectedId));
    setResetCounter((n) => n + 1);
  };

  const restore = (archive: ChatArchive) => {
    setArchiveNotice(null);
    setHistoryOpen(false);
    // Every step that replaces a stored conversation runs only once its copy is stored.
    if (!archiveMessages(selectedId, chat.messages)) {
      setArchiveNotice(NOT_RESTORED_NOTICE);
      return;
    }
    const target = archive.scope !== 'free' && scripts.some((s) => s.id === archive.scope) ? archive.scope : null;
    const live = getChat(consoleScope(target));
    const present = live && live.messages.length > 0 ? live.messages : loadStoredMessages(scriptChatKey(target));
    // the target slot's own conversation goes to the history first, so nothing is overwritten unsaved
    if (present.length > 0 && target !== selectedId && !archiveMessages(target, present)) {
      setArchiveNotice(NOT_RESTORED_NOTICE);
      return;
    }
    disposeChat(consoleScope(target));
    if (!storeMessages(scriptChatKey(target), archive.messages)) {
      // The slot keeps what it held; its chat comes back from there.
      if (target === selectedId) setResetCounter((n) => n + 1);
      setArchiveNotice(NOT_RESTORED_NOTICE);
      return;
    }
    setArchives(deleteArchive(archive.id));
    select(target);
    chat.clearError();
    setResetCounter((n) => n + 1);
    showConversation.current = true;
  };

  const uploadVideo = async (file: File) => {
    const scriptId = selectedId;
    const script = selected;
    setUploadCount((n) => n + 1);
    try {
      const form = new FormData();
      form.append('file', file);
      let text: string;
      try {
        const asset = await uploadForm<Asset>(`/assets/upload?type=video&name=${encodeURIComponent(baseNameOf(file.name))}`, form, {
          onProgress: videoProgress.track(file.name),
        });
        text = referenceVideoMessage(asset);
      } catch (e) {
        text = uploadFailedMessage(file.name, errorText(e));
      }
      await sendWhenIdle(scriptId, script, text);
    } finally {
      videoProgress.clear();
      setUploadCount((n) => n - 1);
      if (videoInputRef.current) videoInputRef.current.value = '';
    }
  };

  const fetchVideo = async (url: string) => {
    const scriptId = selectedId;
    const script = selected;
    setFetchingVideo(true);
    try {
      const asset = await localApi.post<Asset>('/videofetch', { url });
      void sendWhenIdle(scriptId, script, referenceVideoMessage(asset));
    } finally {
      setFetchingVideo(false);
    }
  };

  const onToolAnswer = (toolCallId: string, answer: AskUserAnswer) => {
    expectAnswer(toolCallId);
    void addToolResult({ tool: 'ask_user', toolCallId, output: answer } as Parameters<typeof addToolResult>[0]);
  };

  const displayName = selected ? scriptDisplayName(selected.name) : '';
  // A chip says what it sends, with the script's name fenced and cut short in its label.
  const suggestions = selected
    ? [{ text: scriptSuggestion(displayName), label: scriptSuggestion(nameInText(displayName)) }]
    : CONSOLE_SUGGESTIONS.map((text) => ({ text, label: text }));
  const placeholder = killSwitch.disabled
    ? killSwitch.message
    : selected
      ? `就《${nameInText(displayName)}》提要求…（Enter 发送，Shift+Enter 换行）`
      : DEFAULT_COMPOSER_PLACEHOLDER;

  return (
    <div className="flex min-h-0 flex-1" data-testid="console-page">
      <ScriptLibraryPanel
        files={scripts}
        activeId={selectedId}
        onSelect={select}
        onImport={onImport}
        onDelete={onDelete}
        streamingIds={streamingIds}
        onUploadVideo={(file) => void uploadVideo(file)}
        uploadingVideo={uploadCount > 0}
        onFetchVideo={fetchVideo}
        fetchingVideo={fetchingVideo}
      />
      <section className="relative flex min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center gap-3 border-b px-4">
          <Sparkles className="size-4 text-primary" />
          <h1 ref={pageHeading} tabIndex={-1} className="shrink-0 text-sm font-semibold outline-none">选题·投料</h1>
          {selected ? (
            <span className="flex min-w-0 items-center gap-1.5 rounded-md border bg-muted px-2 py-0.5 text-xs" data-testid="selected-chip">
              <FileText className="size-3.5 shrink-0 text-muted-foreground" />
              <UserText className="max-w-48">{displayName}</UserText>
              <button
                type="button"
                title="取消选择，回到自由对话"
                aria-label="取消选择，回到自由对话"
                className="rounded p-0.5 text-muted-foreground hover:bg-accent hover:text-foreground"
                onClick={() => select(null)}
              >
                <X className="size-3" />
              </button>
            </span>
          ) : (
            <span className="min-w-0 truncate text-xs text-muted-foreground">自由会话 · 从左侧选一份文案可进入它的专属对话</span>
          )}
          <div className="ml-auto flex shrink-0 items-center gap-1.5">
            <Button
              size="sm"
              variant="ghost"
              title="查看历史对话（点「新对话」时自动保存）"
              className={cn(historyOpen && 'text-primary')}
              onClick={() => setHistoryOpen((v) => !v)}
            >
              <History />
              历史对话
              {archives.length > 0 && (
                <span className="rounded-full bg-primary/15 px-1.5 text-[11px] leading-4 text-primary tabular-nums" data-testid="history-count">
                  {archives.length}
                </span>
              )}
            </Button>
            <Button
              size="sm"
              variant="outline"
              title={selected ? `开始新对话（《${nameInText(selected.name)}》的当前对话会存入历史）` : '开始新对话（当前对话会存入历史）'}
              onClick={newConversation}
            >
              <MessageSquarePlus />
              新对话
            </Button>
          </div>
        </header>
        {historyOpen && (
          <ChatHistoryPanel
            archives={archives}
            onRestore={restore}
            onDelete={(id) => setArchives(deleteArchive(id))}
            onClose={() => setHistoryOpen(false)}
          />
        )}
        {archiveNotice && (
          <div role="alert" data-testid="archive-notice" className="flex shrink-0 items-start gap-2 border-b border-amber-300/50 bg-amber-50 px-4 py-2 text-sm text-amber-800 dark:bg-amber-500/10 dark:text-amber-300">
            <TriangleAlert className="mt-0.5 size-4 shrink-0" />
            <span className="min-w-0 flex-1">{archiveNotice}</span>
            <button
              type="button"
              aria-label="关闭提示"
              className="rounded p-0.5 hover:bg-amber-100 dark:hover:bg-amber-500/20"
              onClick={() => setArchiveNotice(null)}
            >
              <X className="size-3.5" />
            </button>
          </div>
        )}
        {error && (
          <ChatErrorBar
            error={error}
            fallbackText={GENERIC_ERROR_TEXT}
            onDismiss={clearError}
            onRetry={() => void regenerate()}
            className="shrink-0 border-destructive/30 bg-destructive/10 text-sm text-destructive"
            data-testid="chat-error"
          />
        )}
        {/* Question cards keep what was typed into them while another conversation is shown;
            a reset or restored conversation is a new chat whose cards start afresh, and a
            disposed chat's drafts go with it. */}
        <CardStateProvider conversation={chat.id}>
          {empty ? (
            <div className="min-h-0 flex-1 overflow-y-auto">
              <div className="mx-auto flex max-w-3xl flex-col items-center gap-5 px-6 py-12 text-center">
                <div className="flex size-14 items-center justify-center rounded-2xl bg-gradient-to-br from-primary/20 to-amber-400/20 text-primary">
                  {selected ? <FileText className="size-7" /> : <Sparkles className="size-7" />}
                </div>
                <div className="space-y-2">
                  <h2 ref={openingRef} tabIndex={-1} className="text-xl font-semibold outline-none">
                    {selected ? (
                      <>
                        用《<UserText>{displayName}</UserText>》开聊
                      </>
                    ) : (
                      '想做什么视频，直接说'
                    )}
                  </h2>
                  <p className="max-w-xl text-sm text-muted-foreground">
                    {selected
                      ? `这份文案共 ${selected.content.length} 字，首条消息会自动带上全文。智能体帮你诊断内容、补齐配置、估出成本，你确认之后才投产。`
                      : '粘贴文案或描述主题，智能体会帮你诊断内容、补齐配置、估出成本，你确认之后才投产 —— 全程不用碰任何参数表单。'}
                  </p>
                </div>
                <div className="flex flex-wrap justify-center gap-2">
                  {suggestions.map((s) => (
                    <button
                      key={s.text}
                      type="button"
                      data-testid="suggestion-chip"
                      onClick={() => sendFromUser(s.text)}
                      className="rounded-full border bg-card px-3 py-1.5 text-xs transition-colors hover:border-primary/50 hover:text-primary"
                    >
                      {s.label}
                    </button>
                  ))}
                </div>
                <TemplateGrid onSend={sendFromUser} />
              </div>
            </div>
          ) : (
            <ChatMessageList messages={messages} streaming={streaming} onToolAnswer={onToolAnswer} regionRef={listRef} />
          )}
        </CardStateProvider>
        {batchId && <BatchProgressStrip batchId={batchId} justCreated={batchId === createdNow} onOpen={(id) => navigate(`/prep/${id}`)} />}
        <UploadProgress status={videoProgress.status} className="px-4 pt-2" />
        <ChatComposer
          busy={streaming}
          disabled={killSwitch.disabled}
          placeholder={placeholder}
          hint={killSwitch.disabled ? KILL_SWITCH_HINT : DEFAULT_HINT}
          onUploadVideo={() => videoInputRef.current?.click()}
          uploadingVideo={uploadCount > 0}
          onSend={sendFromUser}
          inputRef={composerRef}
        />
        <input
          ref={videoInputRef}
          type="file"
          hidden
          accept={VIDEO_ACCEPT}
          data-testid="composer-video-input"
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (file) void uploadVideo(file);
            else e.target.value = '';
          }}
        />
      </section>
    </div>
  );
}
