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

export interface WindowedList {
  /** First row rendered. */
  start: number;
  /** One past the last row rendered. */
  end: number;
  /** Space standing in for the rows before `start` and after `end`. */
  padTop: number;
  padBottom: number;
  /** Ref callback for the element of row `key`: its height is measured and followed. */
  measure: (key: string) => (element: HTMLElement | null) => void;
}

/**
 * Renders only the rows of a long list that are near the viewport of its scroller; the
 * rest stand as two spacers. Heights are measured as rows are shown, estimated before;
 * a row's element carries any space to the next row inside it (padding, not margin).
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

  // Offsets of every row from the current heights (cheap: a few hundred additions).
  const offsets = new Array<number>(count + 1);
  const indexOfKey = new Map<string, number>();
  offsets[0] = 0;
  for (let i = 0; i < count; i++) {
    const key = keyOf(i);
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

  // Kept for the measuring callbacks, which outlive this render.
  const layout = useRef({ offsets, top: viewport.top, keyIndex: indexOfKey });
  layout.current = { offsets, top: viewport.top, keyIndex: indexOfKey };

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
    return () => {
      scroller.removeEventListener('scroll', onScroll);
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
  const observed = useRef(new Map<Element, string>());
  const onRowsResized = useCallback(
    (entries: ResizeObserverEntry[]) => {
      let changed = false;
      let shiftAbove = 0;
      let shiftAboveAnchor = 0;
      const anchorIndex = anchor.current ? layout.current.keyIndex.get(anchor.current.key) : undefined;
      for (const entry of entries) {
        const key = observed.current.get(entry.target);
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
  useEffect(() => () => rowObserver.current?.disconnect(), []);

  const refs = useRef(new Map<string, (element: HTMLElement | null) => void>());
  const measure = useCallback(
    (key: string) => {
      let ref = refs.current.get(key);
      if (!ref) {
        let current: HTMLElement | null = null;
        ref = (element: HTMLElement | null) => {
          if (typeof ResizeObserver === 'undefined') return;
          rowObserver.current ??= new ResizeObserver(onRowsResized);
          if (current) {
            rowObserver.current.unobserve(current);
            observed.current.delete(current);
          }
          current = element;
          if (element) {
            observed.current.set(element, key);
            rowObserver.current.observe(element);
          } else {
            refs.current.delete(key);
          }
        };
        refs.current.set(key, ref);
      }
      return ref;
    },
    [onRowsResized],
  );

  return { start, end, padTop: offsets[start], padBottom: total - offsets[end], measure };
}
