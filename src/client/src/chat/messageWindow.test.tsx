import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { ChatMessageList } from './ChatMessageList';
import type { ChatMessage } from './types';

const CHOICE = { type: 'choice', question: '先做哪一集', options: [{ value: 'e1', label: '第一集' }] };
const FORM = { type: 'form', question: '补充信息', fields: [{ key: 'name', label: '剧名' }] };

// A long conversation whose first answer holds an open question card.
function conversation(n: number, input: object = CHOICE): ChatMessage[] {
  const first = {
    id: 'm0',
    role: 'assistant',
    parts: [{ type: 'tool-ask_user', toolCallId: 'q-first', state: 'input-available', input }],
  } as ChatMessage;
  const rest = Array.from({ length: n - 1 }, (_, k): ChatMessage => {
    const i = k + 1;
    return { id: `m${i}`, role: i % 2 ? 'user' : 'assistant', parts: [{ type: 'text', text: `消息 ${i}` }] } as ChatMessage;
  });
  return [first, ...rest];
}

// jsdom lays nothing out: the scroller gets a viewport and content height, and a
// scroll position that scroll events report.
function layOut(scroller: HTMLElement) {
  let top = 0;
  Object.defineProperties(scroller, {
    clientHeight: { configurable: true, get: () => 600 },
    scrollHeight: { configurable: true, get: () => 40_000 },
    scrollTop: { configurable: true, get: () => top, set: (v: number) => (top = v) },
  });
  return (to: number) =>
    act(() => {
      top = to;
      fireEvent.scroll(scroller);
    });
}

const rows = () => document.querySelectorAll('[data-role]').length;
const setup = (messages: ChatMessage[], onToolAnswer = vi.fn()) => {
  const view = render(<ChatMessageList messages={messages} streaming={false} onToolAnswer={onToolAnswer} />);
  const scroller = screen.getByTestId('message-list').children[1] as HTMLElement;
  return { ...view, scrollTo: layOut(scroller), onToolAnswer };
};

describe('a long conversation', () => {
  it('renders a bounded window of rows that starts at the newest message, and every change returns there', async () => {
    const messages = conversation(200);
    const { scrollTo, rerender } = setup(messages);
    expect(rows()).toBeLessThanOrEqual(30);
    expect(screen.getByText('消息 199')).toBeTruthy();
    expect(screen.queryByText('先做哪一集')).toBeNull();

    await scrollTo(0);
    await waitFor(() => expect(screen.getByText('先做哪一集')).toBeTruthy());
    expect(screen.queryByText('消息 199')).toBeNull();
    expect(rows()).toBeLessThanOrEqual(30);

    const more = [...messages, { id: 'm200', role: 'user', parts: [{ type: 'text', text: '新的一条' }] } as ChatMessage];
    rerender(<ChatMessageList messages={more} streaming={false} onToolAnswer={vi.fn()} />);
    expect(screen.getByText('新的一条')).toBeTruthy();
    expect(screen.queryByText('先做哪一集')).toBeNull();
    expect(rows()).toBeLessThanOrEqual(30);
  });

  it('an answered question card is still answered after being scrolled out and back', async () => {
    const { scrollTo, onToolAnswer } = setup(conversation(200));
    await scrollTo(0);
    fireEvent.click(await screen.findByText('第一集'));
    expect(onToolAnswer).toHaveBeenCalledWith('q-first', { type: 'choice', selected: ['e1'], labels: ['第一集'] });

    await scrollTo(39_400);
    await waitFor(() => expect(screen.queryByText('先做哪一集')).toBeNull());
    await scrollTo(0);
    await screen.findByText('先做哪一集');
    // Shown as answered (a chip, no button), and a press sends nothing more.
    expect(screen.queryByRole('button', { name: /第一集/ })).toBeNull();
    expect(screen.getByText('第一集')).toBeTruthy();
    expect(onToolAnswer).toHaveBeenCalledTimes(1);
  });

  it('a card being typed into stays while scrolled out, so typing still reaches it; it goes once the focus leaves', async () => {
    const { scrollTo } = setup(conversation(220, FORM));
    await scrollTo(0);
    const field = (await screen.findByLabelText('剧名')) as HTMLInputElement;
    act(() => field.focus());
    fireEvent.change(field, { target: { value: '回乡' } });

    await scrollTo(39_400);
    await waitFor(() => expect(screen.getByText('消息 219')).toBeTruthy());
    expect(document.activeElement).toBe(field);
    expect(field.isConnected).toBe(true);
    fireEvent.change(document.activeElement!, { target: { value: '回乡之路' } });
    expect(rows()).toBeLessThanOrEqual(31);

    act(() => field.blur());
    await waitFor(() => expect(screen.queryByLabelText('剧名')).toBeNull());
    await scrollTo(0);
    expect(((await screen.findByLabelText('剧名')) as HTMLInputElement).value).toBe('回乡之路');
  });

  it('keeps the card while the window itself loses the focus', async () => {
    const { scrollTo } = setup(conversation(220, FORM));
    await scrollTo(0);
    const field = (await screen.findByLabelText('剧名')) as HTMLInputElement;
    act(() => field.focus());
    // The web view tells the element it lost the focus, and keeps it as the document's focused one.
    act(() => void field.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: null })));
    await scrollTo(39_400);
    await waitFor(() => expect(screen.getByText('消息 219')).toBeTruthy());
    expect(field.isConnected).toBe(true);
    expect(document.activeElement).toBe(field);
  });
});
