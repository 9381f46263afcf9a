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

/** A conversation's message region: named, reachable by Tab, scrolled by the keys. */
export const MESSAGE_REGION = { role: 'region', 'aria-label': '对话消息', tabIndex: 0, onKeyDown: scrollByKey } as const;

/** Its focus ring, drawn inside: the region fills its frame. */
export const MESSAGE_REGION_RING = 'outline-none focus-visible:ring-2 focus-visible:ring-ring/50 focus-visible:ring-inset';
