import { useCallback, useEffect, useRef, type RefObject } from 'react';
import { focusIsFree, isPlacedFocus, offerFocus, placeFocus } from '@/lib/focus';

/**
 * Props of the element that holds the question card of the ask_user call `toolCallId`:
 * an answered card is told from the next open one by it.
 */
export function askCallHolder(toolCallId: unknown): { 'data-ask-call'?: string } {
  return typeof toolCallId === 'string' ? { 'data-ask-call': toolCallId } : {};
}

/** An open question card: its frame, not yet answered. */
const OPEN_CARD = '[data-testid="ask-card"]:not([data-answered])';

function openCardAfter(list: HTMLElement, answered: string | null): HTMLElement | null {
  for (const card of list.querySelectorAll<HTMLElement>(OPEN_CARD)) {
    if (answered === null || card.closest('[data-ask-call]')?.getAttribute('data-ask-call') !== answered) return card;
  }
  return null;
}

function answeredCard(list: HTMLElement, answered: string | null): HTMLElement | null {
  if (answered === null) return null;
  const holder = [...list.querySelectorAll<HTMLElement>('[data-ask-call]')].find((el) => el.dataset.askCall === answered);
  return holder?.querySelector<HTMLElement>('[data-testid="ask-card"]') ?? null;
}

function focusWentNowhere(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

interface Waiting {
  /** The card whose answer was sent, or null after a message. */
  answered: string | null;
  streamed: boolean;
  /** Where the focus was when the answer was sent, and where this hook rested it meanwhile. */
  ours: Element[];
}

export interface AnswerFocusOptions {
  /** The message list's scrolling region. */
  listRef: RefObject<HTMLElement | null>;
  composerRef: RefObject<HTMLElement | null>;
  streaming: boolean;
}

/**
 * Where the keyboard goes while the agent answers. After a message is sent or a question
 * card answered, the focus goes to the next open question card as soon as it shows, or,
 * when the answer ends without one, to the composer; until then it rests on the answered
 * card (or the message list), never on the page's body. Focus the user took elsewhere in
 * the meantime stays there (see `focusIsFree`). Runs after every render of the page.
 */
export function useAnswerFocus({ listRef, composerRef, streaming }: AnswerFocusOptions) {
  const waiting = useRef<Waiting | null>(null);

  useEffect(() => {
    const wait = waiting.current;
    const list = listRef.current;
    if (!wait) return;
    if (streaming) wait.streamed = true;
    const next = list ? openCardAfter(list, wait.answered) : null;
    if (next) {
      waiting.current = null;
      if (focusIsFree()) placeFocus(next);
      return;
    }
    if (wait.streamed && !streaming) {
      waiting.current = null;
      // The composer is the fallback: what came meanwhile and was given the focus (the
      // strip's way on, when its plan got ready before the answer ended) keeps it.
      const active = document.activeElement;
      if (!isPlacedFocus(active) || wait.ours.includes(active!)) offerFocus(composerRef.current);
      return;
    }
    // The control that was pressed went away with the answer: hold the place meanwhile.
    if (list && focusWentNowhere()) {
      const rest = answeredCard(list, wait.answered) ?? list;
      if (placeFocus(rest)) wait.ours.push(rest);
    }
  });

  /** Call when a message was sent, or a card answered (its tool call's id). */
  return useCallback((answeredToolCallId: string | null = null) => {
    const active = document.activeElement;
    waiting.current = { answered: answeredToolCallId, streamed: false, ours: active ? [active] : [] };
  }, []);
}
