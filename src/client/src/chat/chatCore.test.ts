import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatTransport, UIMessageChunk } from 'ai';
import {
  disposeChat,
  getChat,
  getOrCreateChat,
  streamingScopesSnapshot,
  subscribeStreamingScopes,
  whenIdle,
  type AgentChat,
} from './chatCore';
import { CHAT_SAVE_THROTTLE_MS } from './messageStore';
import type { ChatMessage } from './types';

// Every follow-up decision the chats make, in order: once the last one says "no" and the chat
// is ready, no further request can come, so the request log is final.
const decisions = vi.hoisted(() => [] as boolean[]);
vi.mock('./followUp', async (orig) => {
  const real = await orig<typeof import('./followUp')>();
  return {
    shouldAutoFollowUp: (options: Parameters<typeof real.shouldAutoFollowUp>[0]) => {
      const decision = real.shouldAutoFollowUp(options);
      decisions.push(decision);
      return decision;
    },
  };
});

type Call = { trigger: string; chatId: string; messageId: string | undefined; messages: ChatMessage[] };

/** A transport that plays one scripted chunk list per request; "hang" keeps the stream open until aborted. */
function scripted(responses: Array<UIMessageChunk[] | 'hang'>) {
  const calls: Call[] = [];
  const transport: ChatTransport<ChatMessage> = {
    async sendMessages(options) {
      calls.push({
        trigger: options.trigger,
        chatId: options.chatId,
        messageId: options.messageId,
        messages: structuredClone(options.messages),
      });
      const script = responses.shift() ?? [];
      return new ReadableStream<UIMessageChunk>({
        start(controller) {
          if (script === 'hang') {
            controller.enqueue({ type: 'start' });
            options.abortSignal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
            return;
          }
          for (const chunk of script) controller.enqueue(chunk);
          controller.close();
        },
      });
    },
    async reconnectToStream() {
      return null;
    },
  };
  return { calls, transport: () => transport };
}

const textStep = (id: string, text: string): UIMessageChunk[] => [
  { type: 'start-step' },
  { type: 'text-start', id },
  { type: 'text-delta', id, delta: text },
  { type: 'text-end', id },
  { type: 'finish-step' },
];

let scopeSeq = 0;
const freshScope = () => `test-scope-${++scopeSeq}`;
// Generous deadlines: the conditions below hold within milliseconds on an idle machine.
const WAIT = { timeout: 20_000 };
const settle = (chat: AgentChat) => vi.waitFor(() => expect(chat.status).toBe('ready'), WAIT);
/** The chat is ready and has decided not to go on by itself. */
const doneForGood = (chat: AgentChat) =>
  vi.waitFor(() => {
    expect(chat.status).toBe('ready');
    expect(decisions.at(-1)).toBe(false);
  }, WAIT);

beforeEach(() => {
  localStorage.clear();
  decisions.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('chat registry', () => {
  it('keeps one chat per scope and generation', () => {
    const scope = freshScope();
    const a = getOrCreateChat({ scope, api: 'http://x/api/agent/chat' });
    expect(getOrCreateChat({ scope, api: 'other' })).toBe(a);
    expect(a.id).toBe(`${scope}#0`);
    expect(getChat(scope)).toBe(a);
    disposeChat(scope);
    expect(getChat(scope)).toBeNull();
    const b = getOrCreateChat({ scope });
    expect(b).not.toBe(a);
    expect(b.id).toBe(`${scope}#1`);
    disposeChat(scope);
    expect(getOrCreateChat({ scope }).id).toBe(`${scope}#2`);
    disposeChat(scope);
  });

  it.each([
    ['not JSON', '[{'],
    ['a JSON object', '{"id":"a","role":"user","parts":[]}'],
  ])('starts empty when the stored value is %s', (_l, raw) => {
    const scope = freshScope();
    localStorage.setItem('k-' + scope, raw);
    expect(getOrCreateChat({ scope, storageKey: 'k-' + scope }).messages).toEqual([]);
    disposeChat(scope);
  });

  it('reports streaming scopes sorted, and survives a throwing listener', async () => {
    const t = scripted(['hang', 'hang']);
    const studio = getOrCreateChat({ scope: 'image-studio', transport: t.transport });
    const free = getOrCreateChat({ scope: 'console:free', transport: t.transport });
    const seen: string[] = [];
    const offBad = subscribeStreamingScopes(() => {
      throw new Error('bad listener');
    });
    const off = subscribeStreamingScopes(() => seen.push(streamingScopesSnapshot()));
    expect(streamingScopesSnapshot()).toBe('');
    void studio.sendMessage({ text: 'a' });
    void free.sendMessage({ text: 'b' });
    await vi.waitFor(() => expect(streamingScopesSnapshot()).toBe('console:free|image-studio'), WAIT);
    disposeChat('image-studio');
    disposeChat('console:free');
    await vi.waitFor(() => expect(streamingScopesSnapshot()).toBe(''), WAIT);
    expect(seen).toContain('console:free|image-studio');
    expect(seen.at(-1)).toBe('');
    off();
    offBad();
  });
});

describe('whenIdle', () => {
  it('resolves at once when ready and only after the running answer otherwise', async () => {
    const scope = freshScope();
    const t = scripted(['hang']);
    const chat = getOrCreateChat({ scope, transport: t.transport });
    await whenIdle(chat);
    void chat.sendMessage({ text: 'x' });
    await vi.waitFor(() => expect(['submitted', 'streaming']).toContain(chat.status), WAIT);
    // The answer hangs until stopped, so a wait that ends early finds the chat still busy.
    let statusWhenIdle = '';
    const idle = whenIdle(chat).then(() => (statusWhenIdle = chat.status));
    await Promise.resolve();
    expect(statusWhenIdle).toBe('');
    await chat.stop();
    await idle;
    expect(statusWhenIdle).toBe('ready');
    disposeChat(scope);
  });
});

describe('saving and disposal', () => {
  it('saves the whole conversation after a turn', async () => {
    const scope = freshScope();
    const key = 'k-' + scope;
    const t = scripted([[{ type: 'start', messageId: 'a1' }, ...textStep('x', '你好'), { type: 'finish' }]]);
    const chat = getOrCreateChat({ scope, storageKey: key, transport: t.transport });
    await chat.sendMessage({ text: '做个视频' });
    await settle(chat);
    await vi.waitFor(() => {
      const stored = JSON.parse(localStorage.getItem(key) ?? '[]') as ChatMessage[];
      expect(stored.map((m) => m.role)).toEqual(['user', 'assistant']);
      expect(stored[1].parts.at(-1)).toMatchObject({ type: 'text', text: '你好', state: 'done' });
    }, WAIT);
    disposeChat(scope);
  });

  it('writes nothing more once disposed, so the page can empty the key', async () => {
    const scope = freshScope();
    const key = 'k-' + scope;
    const t = scripted(['hang']);
    const chat = getOrCreateChat({ scope, storageKey: key, transport: t.transport });
    void chat.sendMessage({ text: 'first' });
    await vi.waitFor(() => expect(localStorage.getItem(key)).not.toBeNull(), WAIT);
    // The save window runs on a clock the test moves: a write left pending would land below.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    chat.messages = [...chat.messages, { id: 'u2', role: 'user', parts: [{ type: 'text', text: 'second' }] }];
    disposeChat(scope);
    localStorage.removeItem(key);
    vi.advanceTimersByTime(10 * CHAT_SAVE_THROTTLE_MS);
    expect(localStorage.getItem(key)).toBeNull();
  });
});

describe('automatic follow-up', () => {
  const askHistory: ChatMessage[] = [
    { id: 'u1', role: 'user', parts: [{ type: 'text', text: '开始' }] },
    {
      id: 'a1',
      role: 'assistant',
      parts: [
        { type: 'step-start' },
        { type: 'text', text: '请选择', state: 'done' },
        { type: 'tool-ask_user', toolCallId: 'q1', state: 'input-available', input: { type: 'confirm', question: '开始吗' } },
      ],
    } as unknown as ChatMessage,
  ];

  it('answering the open question sends one follow-up that continues the same message', async () => {
    const scope = freshScope();
    const key = 'k-' + scope;
    localStorage.setItem(key, JSON.stringify(askHistory));
    const t = scripted([[{ type: 'start', messageId: 'a1' }, ...textStep('y', '好的，继续'), { type: 'finish' }]]);
    const chat = getOrCreateChat({ scope, storageKey: key, transport: t.transport });
    await chat.addToolResult({ tool: 'ask_user', toolCallId: 'q1', output: { type: 'confirm', confirmed: true } });
    await vi.waitFor(() => expect(t.calls).toHaveLength(1), WAIT);
    await settle(chat);
    expect(t.calls[0]).toMatchObject({ trigger: 'submit-message', messageId: 'a1', chatId: `${scope}#0` });
    expect(t.calls[0].messages[1].parts[2]).toMatchObject({ state: 'output-available', output: { confirmed: true } });
    expect(chat.messages).toHaveLength(2);
    expect(chat.messages[1].parts.at(-1)).toMatchObject({ type: 'text', text: '好的，继续' });
    await doneForGood(chat);
    expect(t.calls).toHaveLength(1);
    disposeChat(scope);
  });

  it('continues at once when a stream ends on finished back-end tool calls, and stops after a text step', async () => {
    const scope = freshScope();
    const t = scripted([
      [
        { type: 'start', messageId: 'a9' },
        { type: 'start-step' },
        { type: 'tool-input-available', toolCallId: 'c1', toolName: 'query_assets', input: {} },
        { type: 'tool-output-available', toolCallId: 'c1', output: { name: '3 个素材' } },
        { type: 'finish-step' },
        { type: 'finish' },
      ],
      [{ type: 'start', messageId: 'a9' }, ...textStep('z', '完成'), { type: 'finish' }],
    ]);
    const chat = getOrCreateChat({ scope, transport: t.transport });
    await chat.sendMessage({ text: '查素材' });
    await vi.waitFor(() => expect(t.calls).toHaveLength(2), WAIT);
    await settle(chat);
    expect(t.calls[0].messageId).toBeUndefined();
    expect(t.calls[1]).toMatchObject({ trigger: 'submit-message', messageId: 'a9' });
    expect(chat.messages.map((m) => m.id)).toEqual([chat.messages[0].id, 'a9']);
    await doneForGood(chat);
    expect(t.calls).toHaveLength(2);
    disposeChat(scope);
  });

  it('does not follow up while the question is open', async () => {
    const scope = freshScope();
    const t = scripted([
      [
        { type: 'start', messageId: 'a2' },
        { type: 'start-step' },
        { type: 'tool-input-available', toolCallId: 'q', toolName: 'ask_user', input: { type: 'confirm', question: '?' } },
        { type: 'finish-step' },
        { type: 'finish' },
      ],
    ]);
    const chat = getOrCreateChat({ scope, transport: t.transport });
    await chat.sendMessage({ text: 'x' });
    await doneForGood(chat);
    expect(decisions).toEqual([false]);
    expect(t.calls).toHaveLength(1);
    disposeChat(scope);
  });
});
