// Reading the chat request the page's chat transport posts: UI messages in the AI SDK's
// form, kept loose on purpose — the page passes through part kinds it does not know, and a
// history may come from an older version of the page.

export interface UiPart {
  type: string;
  [key: string]: unknown;
}

export interface UiMessage {
  id: string;
  role: string;
  parts: UiPart[];
}

export type ChatTrigger = 'submit-message' | 'regenerate-message';

export interface ChatRequest {
  id: string;
  messages: UiMessage[];
  trigger: ChatTrigger;
  /** Set on an automatic follow-up: the assistant message whose parts this answer continues. */
  messageId?: string;
  /** Image studio only: the library type the dialog is open for. */
  assetType?: string;
}

/** One tool call as it stands in the history. */
export interface ToolCall {
  name: string;
  toolCallId: string;
  state: string;
  input: Record<string, unknown>;
  output: unknown;
  errorText: string;
  messageIndex: number;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export type ParseResult = { ok: true; request: ChatRequest } | { ok: false; error: string };

export function parseChatRequest(body: unknown): ParseResult {
  if (!isObject(body)) return { ok: false, error: '请求格式不对：需要 JSON 对象' };
  if (!Array.isArray(body.messages)) return { ok: false, error: '请求格式不对：messages 必须是消息列表' };
  const messages: UiMessage[] = [];
  for (const raw of body.messages) {
    if (!isObject(raw) || typeof raw.role !== 'string') continue;
    const parts = Array.isArray(raw.parts)
      ? raw.parts.filter((p): p is UiPart => isObject(p) && typeof p.type === 'string')
      : [];
    messages.push({ id: typeof raw.id === 'string' ? raw.id : '', role: raw.role, parts });
  }
  const trigger: ChatTrigger = body.trigger === 'regenerate-message' ? 'regenerate-message' : 'submit-message';
  const request: ChatRequest = {
    id: typeof body.id === 'string' ? body.id : '',
    messages,
    trigger,
  };
  if (typeof body.messageId === 'string' && body.messageId) request.messageId = body.messageId;
  if (typeof body.assetType === 'string' && body.assetType) request.assetType = body.assetType;
  return { ok: true, request };
}

export function messageText(message: UiMessage): string {
  return message.parts
    .filter((p) => p.type === 'text' && typeof p.text === 'string')
    .map((p) => p.text as string)
    .join('\n')
    .trim();
}

export function isToolPart(part: UiPart): boolean {
  return part.type.startsWith('tool-') || part.type === 'dynamic-tool';
}

function toolNameOf(part: UiPart): string {
  if (part.type === 'dynamic-tool') return typeof part.toolName === 'string' ? part.toolName : '';
  return part.type.slice('tool-'.length);
}

/** Every tool call of the assistant messages, oldest first. */
export function toolCalls(messages: UiMessage[]): ToolCall[] {
  const calls: ToolCall[] = [];
  messages.forEach((message, messageIndex) => {
    if (message.role !== 'assistant') return;
    for (const part of message.parts) {
      if (!isToolPart(part)) continue;
      calls.push({
        name: toolNameOf(part),
        toolCallId: typeof part.toolCallId === 'string' ? part.toolCallId : '',
        state: typeof part.state === 'string' ? part.state : '',
        input: isObject(part.input) ? part.input : {},
        output: part.output,
        errorText: typeof part.errorText === 'string' ? part.errorText : '',
        messageIndex,
      });
    }
  });
  return calls;
}

export function lastIndexWhere<T>(list: T[], pred: (item: T) => boolean): number {
  for (let i = list.length - 1; i >= 0; i--) if (pred(list[i]!)) return i;
  return -1;
}

/** The newest user message, with its index (-1 when there is none). */
export function lastUserMessage(messages: UiMessage[]): { index: number; text: string } {
  const index = lastIndexWhere(messages, (m) => m.role === 'user');
  return { index, text: index >= 0 ? messageText(messages[index]!) : '' };
}

/** The output of a finished call as an object, or null (errors, open calls, non-objects). */
export function outputObject(call: ToolCall): Record<string, unknown> | null {
  return call.state === 'output-available' && isObject(call.output) ? call.output : null;
}

export { isObject };
