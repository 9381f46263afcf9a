import { afterEach, describe, expect, it, vi } from 'vitest';
import { disposeChat, getOrCreateChat } from './chatCore';
import { isNetworkError } from './chatErrors';
import { streamReply } from '@/test/agentReply';


const opening = [
  { type: 'start', messageId: 'a1' },
  { type: 'start-step' },
  { type: 'text-start', id: 't' },
  { type: 'text-delta', id: 't', delta: '正在连接上游模型……' },
  { type: 'text-end', id: 't' },
];

afterEach(() => vi.restoreAllMocks());

describe('the agent chat transport', () => {
  // A dropped connection can end the body as if it were complete (the desktop web view
  // does so); only the stream's own end tells a whole answer from a cut one.
  it.each([
    ['cut after its first step', 'error', opening],
    ['ended by its finish chunk', 'ready', [...opening, { type: 'finish-step' }, { type: 'finish' }]],
    ['ended by an error chunk', 'error', [...opening, { type: 'error', errorText: '上游模型返回异常' }]],
  ])('an answer stream %s leaves the chat %s', async (_label, status, chunks) => {
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => streamReply(chunks));
    const scope = `transport-${status}-${chunks.length}`;
    const chat = getOrCreateChat({ scope, api: 'http://127.0.0.1:3100/api/agent/chat' });
    await chat.sendMessage({ text: '你好' });
    await vi.waitFor(() => expect(chat.status).not.toMatch(/submitted|streaming/), { timeout: 20_000 });
    expect(chat.status).toBe(status);
    const cut = chunks === opening;
    expect(isNetworkError(chat.error)).toBe(cut);
    expect(chat.messages.at(-1)?.parts.some((p) => p.type === 'text' && p.text === '正在连接上游模型……')).toBe(true);
    disposeChat(scope);
  });
});
