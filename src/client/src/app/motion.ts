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
