import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MOTION_BACKGROUND_CLASS, MOTION_PAUSED_CLASS, WINDOW_ACTIVITY_EVENT, startMotionPause, stepAnimations } from './motion';

type Handler = (payload: unknown) => void;

// A shell bridge whose events the test sends.
function fakeShell() {
  const handlers = new Map<string, Set<Handler>>();
  window.__OVFW__ = {
    invoke: () => Promise.resolve(null),
    Channel: class {} as never,
    listen: (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
  };
  return {
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload)),
    count: (event: string) => handlers.get(event)?.size ?? 0,
  };
}

/** What is held now: nothing, the decorative motion, or everything. */
const held = () => {
  const root = document.documentElement.classList;
  if (root.contains(MOTION_PAUSED_CLASS)) return 'all';
  return root.contains(MOTION_BACKGROUND_CLASS) ? 'decorative' : 'none';
};
let visibility: DocumentVisibilityState = 'visible';
const setVisibility = (v: DocumentVisibilityState) => {
  visibility = v;
  document.dispatchEvent(new Event('visibilitychange'));
};
let stop: () => void = () => {};
beforeEach(() => {
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(() => {
  stop();
  vi.useRealTimers();
  delete (document as { visibilityState?: unknown }).visibilityState;
  vi.restoreAllMocks();
});

describe('endless animations are held by how much of the window can be seen', () => {
  it.each([
    ['the document is hidden (minimised, hidden)', 'all', () => setVisibility('hidden'), () => setVisibility('visible')],
    ['the window loses focus but stays on screen', 'decorative', () => window.dispatchEvent(new Event('blur')),
      () => window.dispatchEvent(new Event('focus'))],
    ['the window loses focus, then is minimised', 'all', () => {
      window.dispatchEvent(new Event('blur'));
      setVisibility('hidden');
    }, () => {
      setVisibility('visible');
      window.dispatchEvent(new Event('focus'));
    }],
  ])('%s: %s held, and all moves again when it is back', (_, expected, leave, back) => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    stop = startMotionPause();
    expect(held()).toBe('none');
    leave();
    expect(held()).toBe(expected);
    back();
    expect(held()).toBe('none');
  });

  it('follows the shell telling whether its window is in front; a hidden document holds all', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const shell = fakeShell();
    stop = startMotionPause();
    expect(held()).toBe('decorative'); // not in front yet
    shell.emit(WINDOW_ACTIVITY_EVENT, { active: true });
    expect(held()).toBe('none');
    shell.emit(WINDOW_ACTIVITY_EVENT, { active: false }); // beside another window
    expect(held()).toBe('decorative');
    setVisibility('hidden'); // and then minimised
    expect(held()).toBe('all');
    setVisibility('visible');
    shell.emit(WINDOW_ACTIVITY_EVENT, { active: true });
    expect(held()).toBe('none');

    stop();
    expect(shell.count(WINDOW_ACTIVITY_EVENT)).toBe(0);
    expect(held()).toBe('none');
  });
});

describe('a slow backdrop is moved on by hand', () => {
  // An element whose one held animation records the times it is set to.
  function backdrop() {
    const set: number[] = [];
    const animation = {
      set currentTime(t: number) {
        set.push(t);
      },
    };
    const root = document.createElement('div');
    root.getAnimations = (() => [animation]) as never;
    Object.defineProperty(document, 'timeline', { configurable: true, value: { currentTime: 1000 } });
    return { root, set };
  }

  it('a few times a second, not while held, and not once the page has been left alone', async () => {
    vi.useFakeTimers();
    const { root, set } = backdrop();
    const stopSteps = stepAnimations(root, 2, 60_000);
    vi.advanceTimersByTime(2_000);
    expect(set.length).toBe(5); // at once, then every 500 ms

    // It is decorative: held in the background as well as when hidden.
    for (const cls of [MOTION_BACKGROUND_CLASS, MOTION_PAUSED_CLASS]) {
      document.documentElement.classList.add(cls);
      await vi.waitFor(() => {
        const before = set.length;
        vi.advanceTimersByTime(2_000);
        expect(set.length).toBe(before);
      });
      document.documentElement.classList.remove(cls);
      await vi.waitFor(() => {
        const before = set.length;
        vi.advanceTimersByTime(1_000);
        expect(set.length).toBeGreaterThan(before);
      });
    }

    vi.advanceTimersByTime(70_000); // nobody touches the page
    const still = set.length;
    vi.advanceTimersByTime(5_000);
    expect(set.length).toBe(still);
    window.dispatchEvent(new Event('pointermove'));
    vi.advanceTimersByTime(1_000);
    expect(set.length).toBeGreaterThan(still);

    stopSteps();
    const stopped = set.length;
    vi.advanceTimersByTime(5_000);
    expect(set.length).toBe(stopped);
  });
});
