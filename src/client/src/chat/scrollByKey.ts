import type { KeyboardEvent } from 'react';

/** Keys that scroll the focused message region: how far, given its visible height. */
const SCROLL_KEYS: Record<string, (height: number, scroller: HTMLElement) => number> = {
  ArrowDown: () => 40,
  ArrowUp: () => -40,
  PageDown: (h) => h * 0.9,
  PageUp: (h) => -h * 0.9,
  End: (_, el) => el.scrollHeight,
  Home: (_, el) => -el.scrollHeight,
};

/**
 * A conversation's messages scroll by the keys while their region has the focus (a key on
 * a card's control inside stays with that control). Engines differ in whether they scroll
 * a focused region of their own, so the region does it.
 */
export function scrollByKey(e: KeyboardEvent<HTMLElement>) {
  const by = SCROLL_KEYS[e.key];
  if (!by || e.target !== e.currentTarget || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  e.preventDefault();
  const el = e.currentTarget;
  el.scrollTop += by(el.clientHeight, el);
}
