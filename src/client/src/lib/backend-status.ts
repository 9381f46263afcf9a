// Whether the local back end has ended while the app is open. The shell never starts it
// again by itself; it tells the page, which then shows one lasting notice offering to
// restart the app, offers no retries that cannot succeed, and sends nothing more to the
// back end's port (api.ts, ws.ts): another program may listen there now.

import { useSyncExternalStore } from 'react';
import { invoke, isDesktopShell, listenShell } from '@/shell/bridge';

/** The shell's event when the back end has ended after start-up. */
export const BACKEND_EXITED_EVENT = 'backend-exited';
/** The shell's command answering {state: "starting" | "running" | "stopping" | "ended"}. */
export const BACKEND_STATUS_COMMAND = 'backend_status';

/** What a request that cannot reach the back end says once it is known to have ended. */
export const BACKEND_GONE_TEXT = '本地后台服务已退出，请重启应用';

let gone = false;
const listeners = new Set<() => void>();

/** True once the shell said the back end has ended. */
export function isBackendGone(): boolean {
  return gone;
}

/** The back end has ended; it stays so for the rest of this page load. */
export function markBackendGone(): void {
  if (gone) return;
  gone = true;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Runs `listener` once the back end is found gone, at once when it already is; returns the
 * function that stops waiting.
 */
export function whenBackendGone(listener: () => void): () => void {
  if (gone) {
    listener();
    return () => {};
  }
  return subscribe(listener);
}

/** What a request to the back end fails with once it has ended. */
export function backendGoneError(): Error {
  return new Error(BACKEND_GONE_TEXT);
}

/** Re-renders its component when the back end is found gone. */
export function useBackendGone(): boolean {
  return useSyncExternalStore(subscribe, isBackendGone, isBackendGone);
}

/**
 * Listens for the shell's word, then asks once, so a page that loaded after the end (or
 * missed the event while loading) learns it too. Outside the shell nothing is heard.
 * Returns the function that stops listening.
 */
export function watchBackend(): () => void {
  const unlisten = listenShell(BACKEND_EXITED_EVENT, markBackendGone);
  if (isDesktopShell()) {
    invoke<{ state?: unknown } | null>(BACKEND_STATUS_COMMAND)
      .then((reply) => {
        if (reply?.state === 'ended') markBackendGone();
      })
      .catch(() => {
        // A shell without the command: the event alone tells.
      });
  }
  return unlisten;
}

