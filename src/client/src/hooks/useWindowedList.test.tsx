import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, render, waitFor } from '@testing-library/react';
import { useRef } from 'react';
import { useWindowedList, type WindowedList } from './useWindowedList';

// jsdom measures nothing: rows get their heights from the test, which tells the observer.
class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  targets = new Set<Element>();
  constructor(private readonly callback: (entries: Array<{ target: Element }>) => void) {
    FakeResizeObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
  static resize(element: Element, height: number) {
    Object.defineProperty(element, 'offsetHeight', { configurable: true, value: height });
    for (const o of FakeResizeObserver.all) if (o.targets.has(element)) o.callback([{ target: element }]);
  }
}

const realObserver = globalThis.ResizeObserver;
beforeEach(() => {
  FakeResizeObserver.all = [];
  globalThis.ResizeObserver = FakeResizeObserver as unknown as typeof ResizeObserver;
});
afterEach(() => {
  globalThis.ResizeObserver = realObserver;
});

// A scroller 100 px high at `scrollTop`; rows of 100 px until measured, none kept beyond the viewport.
let shown: WindowedList;
let scroller: HTMLElement;
function List({ keys, scrollTop, followEnd }: { keys: string[]; scrollTop: number; followEnd?: () => boolean }) {
  const scrollRef = useRef<HTMLElement | null>(null);
  shown = useWindowedList({ count: keys.length, keyOf: (i) => keys[i], estimate: 100, overscan: 0, scrollRef, followEnd });
  return (
    <div
      ref={(el) => {
        if (el && el !== scroller) {
          let top = scrollTop;
          Object.defineProperties(el, {
            clientHeight: { configurable: true, get: () => 100 },
            scrollTop: { configurable: true, get: () => top, set: (v: number) => (top = v) },
          });
          scroller = el;
        }
        scrollRef.current = el;
      }}
    >
      {shown.rows.map((row) => (
        <div key={row.key} ref={shown.measure(row.key)} data-key={row.key} />
      ))}
    </div>
  );
}
const rowEl = (key: string) => document.querySelector(`[data-key="${key}"]`)!;
const letters = (n: number) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + i));

describe('useWindowedList', () => {
  it('forgets the height of a row that left the list: back again, it is measured anew', () => {
    const view = render(<List keys={['a', 'b', 'c', 'd']} scrollTop={0} />);
    act(() => FakeResizeObserver.resize(rowEl('a'), 500));
    expect(shown.rows.map((r) => r.key)).toEqual(['a']); // a fills the viewport
    view.rerender(<List keys={['b', 'c', 'd']} scrollTop={0} />);
    view.rerender(<List keys={['a', 'b', 'c', 'd']} scrollTop={0} />);
    // Estimated again (100 px), so the next row is in view too until a says otherwise.
    expect(shown.rows.map((r) => r.key)).toEqual(['a', 'b']);
  });

  it('measures with the options of the latest render', () => {
    // Rendered while following the end, then left there by the reader.
    const view = render(<List keys={letters(10)} scrollTop={900} followEnd={() => true} />);
    expect(shown.rows.map((r) => r.key)).toEqual(['i', 'j']);
    view.rerender(<List keys={letters(10)} scrollTop={900} followEnd={() => false} />);
    // A row above the viewport grows: the view moves with it, so what is read stays put.
    act(() => FakeResizeObserver.resize(rowEl('i'), 300));
    expect(scroller.scrollTop).toBe(1100);
  });

  it('renders a row that holds the focus after a spacer of its own, then the window', async () => {
    render(<List keys={letters(10)} scrollTop={0} />);
    act(() => void rowEl('a').dispatchEvent(new FocusEvent('focusin', { bubbles: true })));
    act(() => {
      scroller.scrollTop = 700;
      scroller.dispatchEvent(new Event('scroll'));
    });
    await waitFor(() => expect(shown.rows.map((r) => r.key)).toEqual(['a', 'g', 'h', 'i']));
    expect(shown.rows.map((r) => r.spaceBefore)).toEqual([0, 500, 0, 0]);
    expect(shown.spaceAfter).toBe(100);
  });
});
