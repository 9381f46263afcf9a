import { describe, expect, it } from 'vitest';
import { shouldAutoFollowUp } from './followUp';
import type { ChatMessage } from './types';

type P = Record<string, unknown>;
const user = (): P => ({ id: 'u', role: 'user', parts: [{ type: 'text', text: 'hi', state: 'done' }] });
const answer = (...parts: P[]): P => ({ id: 'a', role: 'assistant', parts });
const tool = (state: string, extra: P = {}): P => ({ type: 'tool-query_assets', toolCallId: 't' + Math.random(), state, ...extra });
const text = (state: string): P => ({ type: 'text', text: 'x', state });
const step: P = { type: 'step-start' };

const run = (...messages: P[]) => shouldAutoFollowUp({ messages: messages as unknown as ChatMessage[] });

describe('automatic follow-up rule', () => {
  it.each([
    ['no messages', [], false],
    ['last message from the user', [user()], false],
    ['finished tool call', [user(), answer(step, tool('output-available'))], true],
    ['failed tool call counts as finished', [user(), answer(step, tool('output-error'))], true],
    ['step without tool calls', [user(), answer(step, text('done'))], false],
    ['tools only in an earlier step', [user(), answer(step, tool('output-available'), step, text('done'))], false],
    ['no step-start: all parts count', [user(), answer(tool('output-available'))], true],
    ['provider-executed tools do not count', [user(), answer(step, tool('output-available', { providerExecuted: true }))], false],
    ['provider tool beside a client tool', [user(), answer(step, tool('output-available', { providerExecuted: true }), tool('output-available'))], true],
    ['dynamic-tool counts', [user(), answer(step, { type: 'dynamic-tool', toolName: 'x', state: 'output-available' })], true],
    ['text after the tools still streaming', [user(), answer(step, tool('output-available'), text('streaming'))], false],
    ['text after the tools done', [user(), answer(step, tool('output-available'), text('done'))], true],
    ['text after the tools without a state', [user(), answer(step, tool('output-available'), { type: 'text', text: 'x' })], false],
    ['streaming text before the tools is fine', [user(), answer(step, text('streaming'), tool('output-available'))], true],
    ['open question waits', [user(), answer(step, tool('output-available'), { type: 'tool-ask_user', state: 'input-available' })], false],
    ['input still streaming', [user(), answer(step, tool('input-streaming'))], false],
    ['preliminary output does not count', [user(), answer(step, tool('output-available', { preliminary: true }))], false],
    ['preliminary false counts', [user(), answer(step, tool('output-available', { preliminary: false }))], true],
  ])('%s → %s', (_label, messages, expected) => {
    expect(run(...(messages as P[]))).toBe(expected);
  });
});
