import type { UIMessage } from 'ai';

/** One conversation slot: "console:<script id>", "console:free" or "image-studio". */
export type ChatScope = string;

/** Chat messages keep the SDK's UI-message form everywhere (memory, storage, requests). */
export type ChatMessage = UIMessage;

/** A message part read loosely: the page only inspects a few fields and passes the rest through. */
export type LoosePart = { type: string; [key: string]: unknown };

export type ToolPartState = 'input-streaming' | 'input-available' | 'output-available' | 'output-error';

export interface ChatArchive {
  id: string;
  title: string;
  /** The console script's id, or "free". */
  scope: string;
  scopeLabel: string;
  messages: ChatMessage[];
  savedAt: number;
}

export function partsOf(message: { parts?: unknown } | undefined | null): LoosePart[] {
  if (!message || !Array.isArray(message.parts)) return [];
  return message.parts.filter(
    (p): p is LoosePart => typeof p === 'object' && p !== null && typeof (p as LoosePart).type === 'string',
  );
}

export function isToolPartType(type: string): boolean {
  return type.startsWith('tool-') || type === 'dynamic-tool';
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
