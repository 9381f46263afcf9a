import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { CardStateProvider, useCardState } from './cardState';
import { disposeChat, getOrCreateChat } from './chatCore';

function Draft() {
  const [text, setText] = useCardState('call-1:text', '');
  return <input aria-label="草稿" value={text} onChange={(e) => setText(e.target.value)} />;
}

function Conversation({ id, card }: { id: string; card: boolean }) {
  return <CardStateProvider conversation={id}>{card && <Draft />}</CardStateProvider>;
}

const draft = () => (screen.getByLabelText('草稿') as HTMLInputElement).value;

describe('card state', () => {
  it('is kept per conversation while its card is rebuilt, and goes when its chat is disposed', () => {
    const chat = getOrCreateChat({ scope: 'card-state-test' });
    const view = render(<Conversation id={chat.id} card />);
    fireEvent.change(screen.getByLabelText('草稿'), { target: { value: '回乡' } });
    view.rerender(<Conversation id={chat.id} card={false} />); // scrolled out of the list
    view.rerender(<Conversation id={chat.id} card />);
    expect(draft()).toBe('回乡');

    view.rerender(<Conversation id="another#0" card />);
    expect(draft()).toBe('');
    view.rerender(<Conversation id={chat.id} card />);
    expect(draft()).toBe('回乡');

    view.rerender(<Conversation id={chat.id} card={false} />);
    disposeChat('card-state-test');
    view.rerender(<Conversation id={chat.id} card />);
    expect(draft()).toBe('');
  });
});
