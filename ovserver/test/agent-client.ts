import {
  AbstractChat,
  DefaultChatTransport,
  isToolOrDynamicToolUIPart,
  type ChatState,
  type ChatStatus,
  type UIMessage,
} from 'ai';

// A stand-in for the page's chat: the AI SDK's own chat class and default transport, so
// every answer is parsed and validated exactly as in the page, and follow-ups after tool
// results are sent by the same rule the page uses.

class MemoryState implements ChatState<UIMessage> {
  status: ChatStatus = 'ready';
  error: Error | undefined = undefined;
  messages: UIMessage[] = [];
  pushMessage = (m: UIMessage) => {
    this.messages = [...this.messages, m];
  };
  popMessage = () => {
    this.messages = this.messages.slice(0, -1);
  };
  replaceMessage = (i: number, m: UIMessage) => {
    this.messages = [...this.messages.slice(0, i), m, ...this.messages.slice(i + 1)];
  };
  snapshot = <T>(thing: T): T => structuredClone(thing);
}

/** The page's follow-up rule: the last step's own tool calls all finished, no text after them still growing. */
export function pageWouldFollowUp(messages: UIMessage[]): boolean {
  const last = messages[messages.length - 1];
  if (!last || last.role !== 'assistant') return false;
  const stepStart = last.parts.map((p) => p.type).lastIndexOf('step-start');
  const stepParts = last.parts.slice(stepStart + 1);
  const tools = stepParts.filter((p) => isToolOrDynamicToolUIPart(p) && p.providerExecuted !== true);
  if (tools.length === 0) return false;
  const lastTool = stepParts.lastIndexOf(tools[tools.length - 1]!);
  if (stepParts.slice(lastTool + 1).some((p) => p.type === 'text' && p.state !== 'done')) return false;
  return tools.every((p) => {
    const t = p as { state: string; preliminary?: boolean };
    return (t.state === 'output-available' && t.preliminary !== true) || t.state === 'output-error';
  });
}

export interface SentRequest {
  body: Record<string, unknown>;
}

export interface ToolPartView {
  type: string;
  toolCallId: string;
  state: string;
  input: Record<string, unknown>;
  output: unknown;
  errorText?: string;
}

export class TestChat extends AbstractChat<UIMessage> {
  readonly requests: SentRequest[];

  constructor(opts: { base: string; token: string; path: string; id?: string; body?: Record<string, unknown> }) {
    const requests: SentRequest[] = [];
    super({
      id: opts.id ?? 'console:free#0',
      state: new MemoryState(),
      transport: new DefaultChatTransport({
        api: opts.base + opts.path,
        headers: { 'x-ov-token': opts.token },
        body: opts.body,
        fetch: async (input, init) => {
          requests.push({ body: JSON.parse(String(init?.body ?? '{}')) });
          return fetch(input, init);
        },
      }),
      sendAutomaticallyWhen: ({ messages }) => pageWouldFollowUp(messages),
    });
    this.requests = requests;
  }

  get busy(): boolean {
    return this.status === 'submitted' || this.status === 'streaming';
  }

  /** Waits until the follow-up that an answer sets off has been sent and answered. */
  async answer(toolCallId: string, output: unknown): Promise<void> {
    const before = this.requests.length;
    await this.addToolResult({ tool: 'ask_user', toolCallId, output } as never);
    await waitFor(() => this.requests.length > before && !this.busy, 'the follow-up after an answer');
  }

  /** Closes open tool calls the way the page does before each new message. */
  interruptDangling(): void {
    this.messages = this.messages.map((m) =>
      m.role !== 'assistant'
        ? m
        : {
            ...m,
            parts: m.parts.map((p) => {
              if (!p.type.startsWith('tool-')) return p;
              const t = p as unknown as ToolPartView;
              if (t.state !== 'input-available' && t.state !== 'input-streaming') return p;
              return (
                p.type === 'tool-ask_user'
                  ? { ...p, state: 'output-available', output: { type: 'skipped' } }
                  : { ...p, state: 'output-error', errorText: '工具执行被中断，未产生结果' }
              ) as typeof p;
            }),
          },
    );
  }

  async say(text: string): Promise<void> {
    this.interruptDangling();
    await this.sendMessage({ text });
    await waitFor(() => !this.busy, 'the answer');
  }

  lastAssistant(): UIMessage {
    const m = [...this.messages].reverse().find((x) => x.role === 'assistant');
    if (!m) throw new Error('no assistant message');
    return m;
  }

  tools(name?: string): ToolPartView[] {
    return this.messages
      .filter((m) => m.role === 'assistant')
      .flatMap((m) => m.parts)
      .filter((p) => p.type.startsWith('tool-') && (!name || p.type === `tool-${name}`)) as unknown as ToolPartView[];
  }

  /** The open ask_user question the answer ended on. */
  openQuestion(): ToolPartView {
    const open = this.tools('ask_user').filter((t) => t.state === 'input-available');
    if (open.length !== 1) throw new Error(`expected one open question, found ${open.length}: ${this.transcript()}`);
    return open[0]!;
  }

  text(message: UIMessage = this.lastAssistant()): string {
    return message.parts.map((p) => (p.type === 'text' ? p.text : '')).join('');
  }

  /** A compact view for failure messages. */
  transcript(): string {
    return this.messages
      .map((m) => `${m.role}: ${m.parts.map((p) => (p.type === 'text' ? p.text.slice(0, 40) : p.type)).join(' | ')}`)
      .join('\n');
  }
}

export async function waitFor(cond: () => boolean, what: string, timeoutMs = 20_000): Promise<void> {
  const start = Date.now();
  while (!cond()) {
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}
