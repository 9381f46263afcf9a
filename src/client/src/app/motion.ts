import { listenShell } from '@/shell/bridge';

/** Class on the root element while the window cannot be seen: every endless animation holds. */
export const MOTION_PAUSED_CLASS = 'ov-motion-paused';

/**
 * Class on the root element while the window is in the background or cannot be seen:
 * decorative motion holds (see index.css for what counts as decorative).
 */
export const MOTION_BACKGROUND_CLASS = 'ov-motion-background';

/** The shell's event telling whether its window is on screen and in front. */
export const WINDOW_ACTIVITY_EVENT = 'window-activity';

/**
 * Holds the page's endless animations by how much of the window can be seen:
 * - in front: everything moves;
 * - in the background (the window lost the focus, or the shell reports it not in front) but
 *   still on screen: decorative motion holds; spinners and progress keep turning, since the
 *   user may be watching the work from beside another window;
 * - hidden or minimised (the document is hidden): everything holds, nobody sees it.
 * Returns the function that stops watching.
 */
export function startMotionPause(win: Window = window): () => void {
  const doc = win.document;
  let focused = doc.hasFocus();
  let shellActive = true;
  const apply = () => {
    const hidden = doc.visibilityState === 'hidden';
    const root = doc.documentElement.classList;
    root.toggle(MOTION_PAUSED_CLASS, hidden);
    root.toggle(MOTION_BACKGROUND_CLASS, hidden || !focused || !shellActive);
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
  // The shell's "not active" also covers a minimised or hidden window; the web view reports
  // those as a hidden document, which holds everything above.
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
    doc.documentElement.classList.remove(MOTION_PAUSED_CLASS, MOTION_BACKGROUND_CLASS);
  };
}

/** True while decorative motion is held (the window is in the background or cannot be seen). */
export function decorativeMotionPaused(doc: Document = document): boolean {
  const root = doc.documentElement.classList;
  return root.contains(MOTION_BACKGROUND_CLASS) || root.contains(MOTION_PAUSED_CLASS);
}

/**
 * Moves the held endless animations of `root`'s subtree on by hand, `hz` times a second,
 * instead of at the display's rate. For slow decorative drifts (the aurora blobs move a
 * few pixels a second) this looks the same, while each frame is a repaint of a large
 * area that software rendering would otherwise do sixty times a second. Nothing runs
 * while decorative motion is held (see startMotionPause), while the user has not touched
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
    const run = !decorativeMotionPaused(doc) && Date.now() - lastInput <= idleMs;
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
