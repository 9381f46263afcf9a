import { describe, expect, it } from 'vitest';
import type { ChatMessage } from './types';
import { appendScriptText, baseNameOf, formatArchiveTime, latestSubmittedBatchId, streamingScriptIds } from './consoleHelpers';

const submit = (batchId: unknown, state = 'output-available') => ({
  type: 'tool-submit_batch',
  toolCallId: 'c' + Math.random(),
  state,
  output: batchId === undefined ? undefined : { batchId },
});
const answer = (...parts: object[]) => ({ id: 'a' + Math.random(), role: 'assistant', parts }) as unknown as ChatMessage;
const user = { id: 'u', role: 'user', parts: [submit('from-user')] } as unknown as ChatMessage;

describe('latestSubmittedBatchId', () => {
  it.each([
    ['no messages', [], null],
    ['later answer wins', [answer(submit('b1')), answer(submit('b2'))], 'b2'],
    ['first completed call within one answer', [answer(submit('b1'), submit('b2'))], 'b1'],
    ['skips unfinished and empty ids', [answer(submit('b1')), answer(submit('x', 'input-available'), submit(''), submit(7))], 'b1'],
    ['ignores user messages', [answer(submit('b1')), user], 'b1'],
    ['a later answer without a submission', [answer(submit('b1')), answer({ type: 'text', text: 'hi' })], 'b1'],
  ])('%s', (_l, messages, id) => {
    expect(latestSubmittedBatchId(messages as ChatMessage[])).toBe(id);
  });
});

describe('formatArchiveTime', () => {
  const now = new Date(2024, 4, 9, 15, 0);
  it.each([
    [new Date(2024, 4, 9, 8, 5), '今天 08:05'],
    [new Date(2024, 4, 8, 23, 59), '5月8日 23:59'],
    [new Date(2023, 4, 9, 0, 0), '5月9日 00:00'],
    [new Date(2024, 11, 25, 12, 30), '12月25日 12:30'],
  ])('%s → %s', (d, text) => expect(formatArchiveTime(d.getTime(), now)).toBe(text));
});

describe('console text rules', () => {
  it('appends the script after a separator', () => {
    expect(appendScriptText({ name: '剧本.txt', content: '第一场' }, '开聊')).toBe('开聊\n\n---\n文案《剧本.txt》全文如下：\n第一场');
  });

  it.each([
    ['demo.mp4', 'demo'],
    ['a.b.mov', 'a.b'],
    ['noext', 'noext'],
    ['.hidden', '.hidden'],
  ])('upload name of %s is %s', (f, n) => expect(baseNameOf(f)).toBe(n));

  it('reads streaming script ids from the snapshot', () => {
    expect([...streamingScriptIds('console:a|console:free|image-studio|console:b')]).toEqual(['a', 'b']);
    expect(streamingScriptIds('').size).toBe(0);
  });
});
