// Live agent conversations of the page, kept at module level so a conversation outlives the page
// that shows it: it keeps streaming and saving while another page or script is on screen.
import { Chat, useChat } from '@ai-sdk/react';
import type { ChatTransport } from 'ai';
import { AgentChatTransport } from './chatTransport';
import type { ChatMessage, ChatScope } from './types';
import { createThrottledSaver, loadStoredMessages, storeMessages } from './messageStore';
import { shouldAutoFollowUp } from './followUp';

export { useChat, AgentChatTransport };
export type AgentChat = Chat<ChatMessage>;

export const CONSOLE_SCOPE_PREFIX = 'console:';
export const IMAGE_STUDIO_SCOPE = 'image-studio';

export interface ChatOptions {
  scope: ChatScope;
  api?: string;
  storageKey?: string;
  transport?: () => ChatTransport<ChatMessage>;
}

interface ChatEntry {
  scope: ChatScope;
  chat: AgentChat;
  dispose: () => void;
}

const chats = new Map<string, ChatEntry>();
const generations = new Map<ChatScope, number>();
const streamingListeners = new Set<() => void>();
const disposalListeners = new Set<(key: string) => void>();

export function consoleScope(scriptId: string | null | undefined): ChatScope {
  return CONSOLE_SCOPE_PREFIX + (scriptId ? scriptId : 'free');
}

export function chatKey(scope: ChatScope): string {
  return `${scope}#${generations.get(scope) ?? 0}`;
}

function notifyStreamingListeners(): void {
  for (const listener of [...streamingListeners]) {
    try {
      listener();
    } catch {
      // one faulty subscriber must not silence the others
    }
  }
}

function attempt(step: () => unknown): void {
  try {
    const result = step();
    if (result instanceof Promise) result.catch(() => undefined);
  } catch {
    // disposal goes on with its remaining steps
  }
}

export function getOrCreateChat(options: ChatOptions): AgentChat {
  const key = chatKey(options.scope);
  const existing = chats.get(key);
  if (existing) return existing.chat;

  const transport = options.transport
    ? options.transport()
    : new AgentChatTransport<ChatMessage>({ api: options.api ?? '' });
  const chat = new Chat<ChatMessage>({
    id: key,
    messages: options.storageKey ? loadStoredMessages(options.storageKey) : [],
    transport,
    sendAutomaticallyWhen: shouldAutoFollowUp,
  });

  const unsubscribers: Array<() => void> = [];
  let saver: ReturnType<typeof createThrottledSaver> | null = null;
  const storageKey = options.storageKey;
  if (storageKey) {
    const s = createThrottledSaver(() => storeMessages(storageKey, chat.messages));
    saver = s;
    unsubscribers.push(chat['~registerMessagesCallback'](() => s.request()));
  }
  unsubscribers.push(chat['~registerStatusCallback'](notifyStreamingListeners));

  const dispose = () => {
    for (const unsubscribe of unsubscribers) attempt(unsubscribe);
    if (saver) attempt(() => saver.dispose());
    attempt(() => chat.stop());
  };
  chats.set(key, { scope: options.scope, chat, dispose });
  return chat;
}

export function getChat(scope: ChatScope): AgentChat | null {
  return chats.get(chatKey(scope))?.chat ?? null;
}

export function disposeChat(scope: ChatScope): void {
  const key = chatKey(scope);
  const entry = chats.get(key);
  if (entry) attempt(entry.dispose);
  chats.delete(key);
  generations.set(scope, (generations.get(scope) ?? 0) + 1);
  for (const listener of [...disposalListeners]) attempt(() => listener(key));
  notifyStreamingListeners();
}

/** Calls `listener` with the chat key (the chat's id) after each disposal; what kept state for it lets go. */
export function subscribeChatDisposals(listener: (key: string) => void): () => void {
  disposalListeners.add(listener);
  return () => {
    disposalListeners.delete(listener);
  };
}

export function subscribeStreamingScopes(listener: () => void): () => void {
  streamingListeners.add(listener);
  return () => {
    streamingListeners.delete(listener);
  };
}

export function isBusyStatus(status: string): boolean {
  return status === 'submitted' || status === 'streaming';
}

/** Streaming scopes sorted and joined by "|": equal texts mean nothing changed for subscribers. */
export function streamingScopesSnapshot(): string {
  const scopes: string[] = [];
  for (const entry of chats.values()) {
    if (isBusyStatus(entry.chat.status)) scopes.push(entry.scope);
  }
  return scopes.sort().join('|');
}

/** Resolves once the chat is neither submitted nor streaming. */
export function whenIdle(chat: AgentChat): Promise<void> {
  if (!isBusyStatus(chat.status)) return Promise.resolve();
  return new Promise((resolve) => {
    const off = chat['~registerStatusCallback'](() => {
      if (isBusyStatus(chat.status)) return;
      off();
      resolve();
    });
  });
}
