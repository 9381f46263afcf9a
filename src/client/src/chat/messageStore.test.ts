import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createThrottledSaver,
  interruptDanglingToolCalls,
  loadStoredMessages,
  storeMessages,
  type SaveClock,
} from './messageStore';
import type { ChatMessage } from './types';

/** A manual clock: requests happen at given times, scheduled writes fire when time passes them. */
function runSaver(requestTimes: number[], windowMs = 400): number[] {
  let now = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  let nextId = 1;
  const clock: SaveClock = {
    now: () => now,
    setTimeout: (fn, ms) => {
      const id = nextId++;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout: (h) => void timers.delete(h as number),
  };
  const writes: number[] = [];
  const saver = createThrottledSaver(() => writes.push(now), windowMs, clock);
  const advanceTo = (t: number) => {
    for (;;) {
      const due = [...timers.entries()].filter(([, v]) => v.at <= t).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].fn();
    }
    now = t;
  };
  for (const t of requestTimes) {
    advanceTo(t);
    saver.request();
  }
  advanceTo(10_000);
  return writes;
}

describe('throttled save', () => {
  it.each([
    { requests: [0], writes: [0] },
    { requests: [0, 399], writes: [0, 400] },
    { requests: [0, 400], writes: [0, 400] },
    { requests: [0, 100, 300], writes: [0, 400] },
    { requests: [0, 100, 500], writes: [0, 400, 800] },
    { requests: [0, 100, 900], writes: [0, 400, 900] },
    { requests: [1000, 1399, 1401], writes: [1000, 1400, 1800] },
  ])('requests at $requests write at $writes', ({ requests, writes }) => {
    expect(runSaver(requests)).toEqual(writes);
  });

  it('writes nothing after dispose, also not a pending write', () => {
    vi.useFakeTimers();
    try {
      const write = vi.fn();
      const saver = createThrottledSaver(write);
      saver.request();
      saver.request();
      saver.dispose();
      saver.request();
      vi.advanceTimersByTime(2000);
      expect(write).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('stored messages', () => {
  beforeEach(() => localStorage.clear());

  const valid: ChatMessage = { id: 'm1', role: 'user', parts: [{ type: 'text', text: 'hi' }] };

  it.each([
    ['missing key', null],
    ['not JSON', '{oops'],
    ['JSON object', '{"id":"m1"}'],
    ['JSON number', '42'],
    ['array of junk', '[1, "x", null, {"id": 3, "role": "user", "parts": []}]'],
  ])('%s gives an empty list', (_label, raw) => {
    if (raw !== null) localStorage.setItem('k', raw);
    expect(loadStoredMessages('k')).toEqual([]);
  });

  it('round-trips and keeps unknown parts untouched', () => {
    const msgs = [valid, { id: 'a', role: 'assistant', parts: [{ type: 'reasoning', text: 'x', extra: 1 }] }];
    storeMessages('k', msgs as ChatMessage[]);
    expect(loadStoredMessages('k')).toEqual(msgs);
  });

  it('survives storage that throws on read and write', () => {
    const get = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('blocked');
    });
    const set = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(loadStoredMessages('k')).toEqual([]);
    expect(() => storeMessages('k', [valid])).not.toThrow();
    get.mockRestore();
    set.mockRestore();
  });
});

describe('interruptDanglingToolCalls', () => {
  it('closes open calls: the question as skipped, others as errors', () => {
    const untouched = { id: 'u', role: 'user', parts: [{ type: 'text', text: 'go' }] };
    const doneTool = { type: 'tool-analyze_script', toolCallId: 't0', state: 'output-available', output: {} };
    const messages = [
      untouched,
      {
        id: 'a',
        role: 'assistant',
        parts: [
          doneTool,
          { type: 'tool-ask_user', toolCallId: 't1', state: 'input-available', input: { type: 'confirm' } },
          { type: 'tool-query_assets', toolCallId: 't2', state: 'input-streaming', input: {} },
        ],
      },
    ] as unknown as ChatMessage[];
    const setMessages = vi.fn();
    expect(interruptDanglingToolCalls(messages, setMessages)).toBe(true);
    expect(setMessages).toHaveBeenCalledTimes(1);
    const next = setMessages.mock.calls[0][0] as ChatMessage[];
    expect(next[0]).toBe(untouched);
    const parts = next[1].parts as unknown as Record<string, unknown>[];
    expect(parts[0]).toBe(doneTool);
    expect(parts[1]).toMatchObject({ state: 'output-available', output: { type: 'skipped' }, toolCallId: 't1' });
    expect(parts[2]).toMatchObject({ state: 'output-error', errorText: '工具执行被中断，未产生结果' });
    // the input history itself is not mutated
    expect((messages[1].parts[1] as unknown as { state: string }).state).toBe('input-available');
  });

  it('leaves a closed history alone', () => {
    const messages = [
      { id: 'a', role: 'assistant', parts: [{ type: 'tool-x', toolCallId: 't', state: 'output-error', errorText: 'e' }] },
      { id: 'u', role: 'user', parts: [{ type: 'tool-x', toolCallId: 't', state: 'input-available' }] },
    ] as unknown as ChatMessage[];
    const setMessages = vi.fn();
    expect(interruptDanglingToolCalls(messages, setMessages)).toBe(false);
    expect(setMessages).not.toHaveBeenCalled();
  });
});
