import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

/** Viewport height assumed until the scroller has been laid out (and where there is no layout). */
const FALLBACK_VIEWPORT = 900;

export interface WindowedListOptions {
  /** Number of rows. */
  count: number;
  /** Stable key of row i: measured heights follow the row, not its index. */
  keyOf: (index: number) => string;
  /** Height of a row not measured yet, in pixels. */
  estimate: number;
  /** Rows are kept rendered this far beyond either edge of the viewport, in pixels. */
  overscan?: number;
  /** The scrolling element; row offsets are measured from its content's top. */
  scrollRef: RefObject<HTMLElement | null>;
  /**
   * True while the view follows the end of the list (a chat at its newest message):
   * the rows are then chosen from the end, before the scroll position has caught up.
   */
  followEnd?: () => boolean;
}

export interface WindowedRow {
  index: number;
  key: string;
  /** Space standing in for the rows skipped between the row rendered before this one and it. */
  spaceBefore: number;
}

export interface WindowedList {
  /**
   * The rows to render, in order: the window, and a row outside it that holds the focus
   * (a card being typed into stays while it is scrolled out, so what is typed goes on
   * reaching it). Render each after a spacer of its `spaceBefore`, then `spaceAfter`
   * (`components/WindowedRows` does).
   */
  rows: WindowedRow[];
  spaceAfter: number;
  /** Ref callback for the element of row `key`: its height is measured and followed. */
  measure: (key: string) => (element: HTMLElement | null) => void;
}

/**
 * Renders only the rows of a long list that are near the viewport of its scroller; the
 * rest stand as spacers. Heights are measured as rows are shown, estimated before, and
 * forgotten when a row leaves the list; a row's element carries any space to the next row
 * inside it (padding, not margin).
 */
export function useWindowedList({
  count,
  keyOf,
  estimate,
  overscan = 600,
  scrollRef,
  followEnd,
}: WindowedListOptions): WindowedList {
  const heights = useRef(new Map<string, number>());
  const [viewport, setViewport] = useState({ top: 0, height: 0 });
  const [, setVersion] = useState(0);
  // The row that holds the focus, and the row of every rendered element.
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const rowKeys = useRef(new Map<Element, string>());

  // Offsets of every row from the current heights (cheap: a few hundred additions).
  const offsets = new Array<number>(count + 1);
  const keys = new Array<string>(count);
  const indexOfKey = new Map<string, number>();
  offsets[0] = 0;
  for (let i = 0; i < count; i++) {
    const key = keyOf(i);
    keys[i] = key;
    indexOfKey.set(key, i);
    offsets[i + 1] = offsets[i] + (heights.current.get(key) ?? estimate);
  }
  const total = offsets[count];
  const height = viewport.height > 0 ? viewport.height : FALLBACK_VIEWPORT;
  const top = followEnd?.() ? Math.max(0, total - height) : viewport.top;

  let start = 0;
  while (start < count && offsets[start + 1] < top - overscan) start++;
  let end = start;
  while (end < count && offsets[end] <= top + height + overscan) end++;

  const held = focusKey === null ? undefined : indexOfKey.get(focusKey);
  const indices: number[] = [];
  if (held !== undefined && held < start) indices.push(held);
  for (let i = start; i < end; i++) indices.push(i);
  if (held !== undefined && held >= end) indices.push(held);
  let covered = 0;
  const rows = indices.map((index): WindowedRow => {
    const row = { index, key: keys[index], spaceBefore: offsets[index] - covered };
    covered = offsets[index + 1];
    return row;
  });

  // Kept for the measuring callbacks, which outlive this render.
  const layout = useRef({ offsets, top: viewport.top, keyIndex: indexOfKey });
  layout.current = { offsets, top: viewport.top, keyIndex: indexOfKey };

  // A row that left the list takes its measurement with it.
  useLayoutEffect(() => {
    for (const key of heights.current.keys()) if (!indexOfKey.has(key)) heights.current.delete(key);
  });

  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      setViewport((prev) =>
        prev.top === scroller.scrollTop && prev.height === scroller.clientHeight
          ? prev
          : { top: scroller.scrollTop, height: scroller.clientHeight },
      );
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    // Rows above the viewport are kept in place here (below); the engine's own scroll
    // anchoring, where it has one, would move the view a second time.
    scroller.style.overflowAnchor = 'none';
    scroller.addEventListener('scroll', onScroll, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    resize?.observe(scroller);

    // The row that takes the focus stays rendered until the focus leaves it; the window
    // losing the focus keeps it (the row's element gets the focus back on return).
    const rowOf = (target: EventTarget | null): { element: Element; key: string } | null => {
      for (let node = target instanceof Element ? target : null; node && node !== scroller; node = node.parentElement) {
        const key = rowKeys.current.get(node);
        if (key !== undefined) return { element: node, key };
      }
      return null;
    };
    const onFocusIn = (e: FocusEvent) => setFocusKey(rowOf(e.target)?.key ?? null);
    const onFocusOut = (e: FocusEvent) => {
      const row = rowOf(e.target);
      if (!row || (e.relatedTarget instanceof Node && row.element.contains(e.relatedTarget))) return;
      const release = () => setFocusKey((key) => (key === row.key ? null : key));
      if (e.relatedTarget) return release();
      // Focus that went nowhere is either gone (the row goes) or the window's, which the row
      // keeps as the document's focused element; which one shows once the move is over.
      const doc = scroller.ownerDocument;
      setTimeout(() => {
        if (!row.element.contains(doc.activeElement)) release();
      }, 0);
    };
    scroller.addEventListener('focusin', onFocusIn);
    scroller.addEventListener('focusout', onFocusOut);
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      scroller.removeEventListener('focusin', onFocusIn);
      scroller.removeEventListener('focusout', onFocusOut);
      resize?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [scrollRef]);

  // The first row in view and its offset as last rendered: rows added or removed above it
  // (a new task at the top of the list) move the scroll position with them, so the row
  // being read stays where it was instead of the whole view sliding under the pointer.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller || followEnd?.()) {
      anchor.current = null;
      return;
    }
    const was = anchor.current;
    const index = was ? indexOfKey.get(was.key) : undefined;
    if (was && index !== undefined && offsets[index] !== was.offset && scroller.scrollTop > 0) {
      scroller.scrollTop += offsets[index] - was.offset;
    }
    let first = 0;
    while (first < count - 1 && offsets[first + 1] <= scroller.scrollTop) first++;
    anchor.current = count > 0 ? { key: keyOf(first), offset: offsets[first] } : null;
  });

  // One observer measures every rendered row.
  const rowObserver = useRef<ResizeObserver | null>(null);
  const onRowsResized = useCallback(
    (entries: ResizeObserverEntry[]) => {
      let changed = false;
      let shiftAbove = 0;
      let shiftAboveAnchor = 0;
      const anchorIndex = anchor.current ? layout.current.keyIndex.get(anchor.current.key) : undefined;
      for (const entry of entries) {
        const key = rowKeys.current.get(entry.target);
        if (key === undefined) continue;
        const h = (entry.target as HTMLElement).offsetHeight;
        const before = heights.current.get(key);
        if (before === h) continue;
        heights.current.set(key, h);
        changed = true;
        // A row above the viewport that grows or shrinks would push what is being read.
        const index = layout.current.keyIndex.get(key);
        if (index !== undefined && layout.current.offsets[index + 1] <= layout.current.top) {
          shiftAbove += h - (before ?? estimate);
        }
        if (index !== undefined && anchorIndex !== undefined && index < anchorIndex) {
          shiftAboveAnchor += h - (before ?? estimate);
        }
      }
      const scroller = scrollRef.current;
      if (shiftAbove && scroller && !followEnd?.()) scroller.scrollTop += shiftAbove;
      // Rows above the anchor that were measured here are followed here, not a second time.
      if (anchor.current) anchor.current.offset += shiftAboveAnchor;
      if (changed) setVersion((v) => v + 1);
    },
    [estimate, followEnd, scrollRef],
  );
  // The one observer outlives the renders; it answers with the handler of the latest one.
  const rowsResized = useRef(onRowsResized);
  rowsResized.current = onRowsResized;
  useEffect(() => () => rowObserver.current?.disconnect(), []);

  const refs = useRef(new Map<string, (element: HTMLElement | null) => void>());
  const measure = useCallback((key: string) => {
    let ref = refs.current.get(key);
    if (!ref) {
      let current: HTMLElement | null = null;
      ref = (element: HTMLElement | null) => {
        if (current) {
          rowKeys.current.delete(current);
          rowObserver.current?.unobserve(current);
        }
        current = element;
        if (!element) {
          refs.current.delete(key);
          return;
        }
        rowKeys.current.set(element, key);
        if (typeof ResizeObserver === 'undefined') return;
        rowObserver.current ??= new ResizeObserver((entries) => rowsResized.current(entries));
        rowObserver.current.observe(element);
      };
      refs.current.set(key, ref);
    }
    return ref;
  }, []);

  return {
    rows,
    spaceAfter: total - covered,
    measure,
  };
}
