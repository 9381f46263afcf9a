import { listenShell } from '@/shell/bridge';

/** Class on the root element while endless animations are held (see index.css). */
export const MOTION_PAUSED_CLASS = 'ov-motion-paused';

/** The shell's event telling whether its window is on screen and in front. */
export const WINDOW_ACTIVITY_EVENT = 'window-activity';

/**
 * Holds every endless animation while nobody can see it: the document is hidden, the
 * window is in the background, or the shell reports its window minimised, hidden or
 * unfocused. Returns the function that stops watching.
 */
export function startMotionPause(win: Window = window): () => void {
  const doc = win.document;
  let focused = doc.hasFocus();
  let shellActive = true;
  const apply = () => {
    const paused = doc.visibilityState === 'hidden' || !focused || !shellActive;
    doc.documentElement.classList.toggle(MOTION_PAUSED_CLASS, paused);
  };
  const onFocus = () => {
    focused = true;
    apply();
  };
  const onBlur = () => {
    focused = false;
    apply();
  };
  doc.addEventListener('visibilitychange', apply);
  win.addEventListener('focus', onFocus);
  win.addEventListener('blur', onBlur);
  const unlisten = listenShell<{ active?: unknown }>(WINDOW_ACTIVITY_EVENT, (payload) => {
    shellActive = payload?.active !== false;
    // The shell's word on focus is fresher than the last focus event of the page.
    if (shellActive) focused = true;
    apply();
  });
  apply();
  return () => {
    doc.removeEventListener('visibilitychange', apply);
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onBlur);
    unlisten();
    doc.documentElement.classList.remove(MOTION_PAUSED_CLASS);
  };
}

/** True while the class above holds the page's animations. */
export function motionPaused(doc: Document = document): boolean {
  return doc.documentElement.classList.contains(MOTION_PAUSED_CLASS);
}

/**
 * Moves the held endless animations of `root`'s subtree on by hand, `hz` times a second,
 * instead of at the display's rate. For slow decorative drifts (the aurora blobs move a
 * few pixels a second) this looks the same, while each frame is a repaint of a large
 * area that software rendering would otherwise do sixty times a second. Nothing runs
 * while the animations are held (see startMotionPause), while the user has not touched
 * the page for `idleMs` (a screen left alone costs nothing; the next input moves it on),
 * or when the user asks for reduced motion (the style sheet then stops them). Returns
 * the function that stops.
 */
export function stepAnimations(root: Element, hz: number, idleMs: number, win: Window = window): () => void {
  if (typeof root.getAnimations !== 'function') return () => {};
  if (win.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return () => {};
  const doc = win.document;
  let timer: ReturnType<typeof setInterval> | undefined;
  let lastInput = Date.now();
  const stop = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };
  const step = () => {
    if (Date.now() - lastInput > idleMs) return stop();
    const now = doc.timeline?.currentTime;
    if (typeof now !== 'number') return;
    // The style sheet holds these animations (class ov-stepped); only their time moves.
    for (const animation of root.getAnimations({ subtree: true })) animation.currentTime = now;
  };
  const sync = () => {
    const run = !motionPaused(doc) && Date.now() - lastInput <= idleMs;
    if (run && timer === undefined) {
      step();
      timer = setInterval(step, 1000 / hz);
    } else if (!run) {
      stop();
    }
  };
  const onInput = () => {
    lastInput = Date.now();
    if (timer === undefined) sync();
  };
  const inputs = ['pointerdown', 'pointermove', 'keydown', 'wheel'] as const;
  for (const type of inputs) win.addEventListener(type, onInput, { passive: true, capture: true });
  const observer = new MutationObserver(sync);
  observer.observe(doc.documentElement, { attributes: true, attributeFilter: ['class'] });
  sync();
  return () => {
    observer.disconnect();
    for (const type of inputs) win.removeEventListener(type, onInput, { capture: true });
    stop();
  };
}
