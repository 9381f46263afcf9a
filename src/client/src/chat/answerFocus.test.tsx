import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { ChatMessageList } from './ChatMessageList';
import type { AskUserAnswer } from './askUser';
import type { ChatMessage } from './types';
import { useAnswerFocus } from './useAnswerFocus';
import { offerFocus } from '@/lib/focus';

const ask = (id: string, question: string, answer?: AskUserAnswer) => ({
  type: 'tool-ask_user',
  toolCallId: id,
  state: answer ? 'output-available' : 'input-available',
  input: { type: 'choice', question, options: [{ value: 'a', label: `${question}·甲` }] },
  ...(answer ? { output: answer } : {}),
});
const said = (id: string, ...parts: object[]) => ({ id, role: 'assistant', parts }) as ChatMessage;
const chose: AskUserAnswer = { type: 'choice', selected: ['a'], labels: ['甲'] };

/** The console's arrangement: the message list, a composer and the focus hand-over between them. */
function Console({ messages, streaming }: { messages: ChatMessage[]; streaming: boolean }) {
  const listRef = useRef<HTMLDivElement | null>(null);
  const composerRef = useRef<HTMLTextAreaElement>(null);
  const expectAnswer = useAnswerFocus({ listRef, composerRef, streaming });
  return (
    <>
      <ChatMessageList messages={messages} streaming={streaming} onToolAnswer={(id) => expectAnswer(id)} regionRef={listRef} />
      <textarea aria-label="输入" ref={composerRef} disabled={streaming} />
      <input aria-label="别处" />
    </>
  );
}

const card = (question: string) => screen.getByRole('group', { name: question });

describe('the focus while the agent answers', () => {
  it('goes from an answered card to the next card, and to the composer when the answer brings none', () => {
    const first = [said('m1', ask('q1', '形态'))];
    const { rerender } = render(<Console messages={first} streaming={false} />);
    fireEvent.click(screen.getByRole('button', { name: '形态·甲' }));
    // The pressed option is gone; the keyboard waits on the card it answered.
    rerender(<Console messages={[said('m1', ask('q1', '形态', chose))]} streaming />);
    expect(document.activeElement).toBe(card('形态'));

    const second = [said('m1', ask('q1', '形态', chose), ask('q2', '素材'))];
    rerender(<Console messages={second} streaming />);
    expect(document.activeElement).toBe(card('素材'));
    // The answer ends with the card open: it keeps the focus.
    rerender(<Console messages={second} streaming={false} />);
    expect(document.activeElement).toBe(card('素材'));

    fireEvent.click(screen.getByRole('button', { name: '素材·甲' }));
    const answered = [said('m1', ask('q1', '形态', chose), ask('q2', '素材', chose))];
    rerender(<Console messages={answered} streaming />);
    expect(document.activeElement).toBe(card('素材'));
    rerender(<Console messages={[...answered, said('m2', { type: 'text', text: '好，这就创建批次。' })]} streaming={false} />);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: '输入' }));
  });

  it.each([
    { order: 'the way on first', wayOnFirst: true },
    { order: 'the end of the answer first', wayOnFirst: false },
  ])('ends on content that came during the answer whichever lands first ($order)', ({ wayOnFirst }) => {
    const { rerender } = render(<Console messages={[said('m1', ask('q1', '形态'))]} streaming={false} />);
    fireEvent.click(screen.getByRole('button', { name: '形态·甲' }));
    const answered = [said('m1', ask('q1', '形态', chose))];
    rerender(<Console messages={answered} streaming />);
    // Another part of the page offers the focus to what came with the answer (the strip's way on).
    const wayOn = document.createElement('button');
    document.body.append(wayOn);
    try {
      if (wayOnFirst) expect(offerFocus(wayOn)).toBe(true);
      rerender(<Console messages={[...answered, said('m2', { type: 'text', text: '批次已创建。' })]} streaming={false} />);
      if (!wayOnFirst) expect(offerFocus(wayOn)).toBe(true);
      expect(document.activeElement).toBe(wayOn);
    } finally {
      wayOn.remove();
    }
  });

  it('leaves the focus where the user took it meanwhile', () => {
    const { rerender } = render(<Console messages={[said('m1', ask('q1', '形态'))]} streaming={false} />);
    fireEvent.click(screen.getByRole('button', { name: '形态·甲' }));
    rerender(<Console messages={[said('m1', ask('q1', '形态', chose))]} streaming />);
    const elsewhere = screen.getByRole('textbox', { name: '别处' });
    elsewhere.focus();
    rerender(<Console messages={[said('m1', ask('q1', '形态', chose), ask('q2', '素材'))]} streaming />);
    expect(document.activeElement).toBe(elsewhere);
  });

  it('the message list is one stop of the keyboard, named, and its keys scroll it', () => {
    render(<Console messages={[said('m1', { type: 'text', text: '你好' })]} streaming={false} />);
    const region = screen.getByRole('region', { name: '对话消息' });
    expect(region.tabIndex).toBe(0);
    let top = 0;
    Object.defineProperties(region, {
      clientHeight: { configurable: true, get: () => 500 },
      scrollHeight: { configurable: true, get: () => 5_000 },
      scrollTop: { configurable: true, get: () => top, set: (v: number) => (top = Math.max(0, Math.min(4_500, v))) },
    });
    fireEvent.keyDown(region, { key: 'PageDown' });
    expect(top).toBe(450);
    fireEvent.keyDown(region, { key: 'ArrowUp' });
    expect(top).toBe(410);
    fireEvent.keyDown(region, { key: 'End' });
    expect(top).toBe(4_500);
    fireEvent.keyDown(region, { key: 'Home' });
    expect(top).toBe(0);
  });
});
