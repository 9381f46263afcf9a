import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MOTION_PAUSED_CLASS, WINDOW_ACTIVITY_EVENT, startMotionPause } from './motion';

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
