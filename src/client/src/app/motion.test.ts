import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MOTION_PAUSED_CLASS, WINDOW_ACTIVITY_EVENT, startMotionPause, stepAnimations } from './motion';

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

const paused = () => document.documentElement.classList.contains(MOTION_PAUSED_CLASS);
let visibility: DocumentVisibilityState = 'visible';
let stop: () => void = () => {};
beforeEach(() => {
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(() => {
  stop();
  delete (document as { visibilityState?: unknown }).visibilityState;
  vi.restoreAllMocks();
});

describe('endless animations are held while nobody sees them', () => {
  it.each([
    ['the document is hidden', () => { visibility = 'hidden'; document.dispatchEvent(new Event('visibilitychange')); },
      () => { visibility = 'visible'; document.dispatchEvent(new Event('visibilitychange')); }],
    ['the window loses focus', () => window.dispatchEvent(new Event('blur')),
      () => window.dispatchEvent(new Event('focus'))],
  ])('%s, and run again when it is back', (_, leave, back) => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    stop = startMotionPause();
    expect(paused()).toBe(false);
    leave();
    expect(paused()).toBe(true);
    back();
    expect(paused()).toBe(false);
  });

  it('follows the shell telling that its window is minimised, hidden or in the background', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const shell = fakeShell();
    stop = startMotionPause();
    expect(paused()).toBe(true); // not in front yet
    shell.emit(WINDOW_ACTIVITY_EVENT, { active: true });
    expect(paused()).toBe(false);
    shell.emit(WINDOW_ACTIVITY_EVENT, { active: false });
    expect(paused()).toBe(true);
    shell.emit(WINDOW_ACTIVITY_EVENT, { active: true });
    expect(paused()).toBe(false);

    stop();
    expect(shell.count(WINDOW_ACTIVITY_EVENT)).toBe(0);
    expect(paused()).toBe(false);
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
    const stopSteps = stepAnimations(root, 2, 10_000);
    vi.advanceTimersByTime(2_000);
    expect(set.length).toBe(5); // at once, then every 500 ms

    document.documentElement.classList.add(MOTION_PAUSED_CLASS);
    await vi.waitFor(() => {
      const before = set.length;
      vi.advanceTimersByTime(2_000);
      expect(set.length).toBe(before);
    });
    document.documentElement.classList.remove(MOTION_PAUSED_CLASS);
    await vi.waitFor(() => {
      const before = set.length;
      vi.advanceTimersByTime(1_000);
      expect(set.length).toBeGreaterThan(before);
    });

    vi.advanceTimersByTime(20_000); // nobody touches the page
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
    vi.useRealTimers();
  });
});
