import type { ChatMessage, LoosePart } from './types';
import { isPlainObject, partsOf } from './types';
import { readJson, writeJson } from './safeStorage';

export const CHAT_SAVE_THROTTLE_MS = 400;

const ROLES = new Set(['user', 'assistant', 'system']);

/** Keeps only entries the chat library can hold: a foreign array must not break rendering. */
export function sanitizeMessages(value: unknown): ChatMessage[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (m): m is ChatMessage =>
      isPlainObject(m) &&
      typeof m.id === 'string' &&
      typeof m.role === 'string' &&
      ROLES.has(m.role) &&
      Array.isArray(m.parts),
  );
}

export function loadStoredMessages(key: string): ChatMessage[] {
  return sanitizeMessages(readJson(key));
}

/** Writes the list; false when storage refused it (the previous value then stays). */
export function storeMessages(key: string, messages: ChatMessage[]): boolean {
  return writeJson(key, messages);
}

export interface SaveClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: SaveClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface ThrottledSaver {
  /** Asks for a save: at once when the last write is a window or more ago, else at the window's end. */
  request(): void;
  /** Drops a pending write and refuses every later one. */
  dispose(): void;
}

export function createThrottledSaver(
  write: () => void,
  windowMs: number = CHAT_SAVE_THROTTLE_MS,
  clock: SaveClock = realClock,
): ThrottledSaver {
  let lastWrite = Number.NEGATIVE_INFINITY;
  let timer: unknown = null;
  let disposed = false;

  const flush = () => {
    timer = null;
    if (disposed) return;
    lastWrite = clock.now();
    write();
  };

  return {
    request() {
      if (disposed) return;
      const now = clock.now();
      if (now - lastWrite >= windowMs) {
        if (timer !== null) {
          clock.clearTimeout(timer);
          timer = null;
        }
        flush();
      } else if (timer === null) {
        // A later request in this window shares the scheduled write, which reads the state when it runs.
        timer = clock.setTimeout(flush, lastWrite + windowMs - now);
      }
    },
    dispose() {
      disposed = true;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    },
  };
}

export const INTERRUPTED_TOOL_TEXT = '工具执行被中断，未产生结果';

/**
 * Closes tool calls left without a result so the history sent with the next message is complete:
 * an open question becomes "skipped", any other open call an error.
 */
export function interruptDanglingToolCalls(
  messages: ChatMessage[],
  setMessages: (messages: ChatMessage[]) => void,
): boolean {
  let changed = false;
  const next = messages.map((message) => {
    if (message.role !== 'assistant' || !Array.isArray(message.parts)) return message;
    let touched = false;
    const parts = (message.parts as unknown[]).map((raw) => {
      const part = raw as LoosePart;
      if (
        typeof part !== 'object' ||
        part === null ||
        typeof part.type !== 'string' ||
        !part.type.startsWith('tool-') ||
        (part.state !== 'input-available' && part.state !== 'input-streaming')
      ) {
        return raw;
      }
      touched = true;
      if (part.type === 'tool-ask_user') {
        return { ...part, state: 'output-available', output: { type: 'skipped' } };
      }
      return { ...part, state: 'output-error', errorText: INTERRUPTED_TOOL_TEXT };
    });
    if (!touched) return message;
    changed = true;
    return { ...message, parts } as ChatMessage;
  });
  if (changed) setMessages(next);
  return changed;
}

/** Text of a message: its text parts in order, joined by one space, trimmed. */
export function messageText(message: ChatMessage): string {
  return partsOf(message)
    .filter((p) => p.type === 'text' && typeof p.text === 'string')
    .map((p) => p.text as string)
    .join(' ')
    .trim();
}
