// The one event-channel connection to the back end. The page only listens;
// every event means "reload what you show", so handlers get no payload use.
// Once the back end has ended the channel is closed for good: no reconnect may reach
// another program that took its port.

import { io, type Socket } from 'socket.io-client';
import { apiBase, ensureLocalCredentials, getLocalToken } from './api';
import { isBackendGone, whenBackendGone } from './backend-status';
import { WS_PATH } from './constants';

export type BackendEvent = 'batch:updated' | 'batch:deleted' | 'job:updated' | 'clip:updated';

let socket: Socket | null = null;
/** Every handler registered through `wsOn`, by event. */
const listeners = new Map<string, Set<(...args: unknown[]) => void>>();

// Closing by hand also stops the client's own reconnecting.
whenBackendGone(() => socket?.disconnect());

/**
 * Events sent while the channel was down are lost, so after a reconnect every
 * listener reloads once (without a payload, which handlers never read anyway).
 */
function catchUp(): void {
  const handlers = new Set<(...args: unknown[]) => void>();
  for (const set of listeners.values()) for (const h of set) handlers.add(h);
  for (const h of handlers) h();
}

function getSocket(): Socket {
  if (!socket) {
    let tokenSent = '';
    const s = io(apiBase(), {
      path: WS_PATH,
      transports: ['websocket', 'polling'],
      // Asked at every connection attempt, so a reconnect made after the
      // credentials arrived carries the token.
      auth: (cb) => {
        tokenSent = getLocalToken();
        cb({ token: tokenSent });
      },
    });
    // A refusal by the server (no token yet) stops the library's own
    // reconnecting for good; try once more when the token has come since.
    s.on('connect_error', () => {
      if (s.active) return;
      const refused = tokenSent;
      void ensureLocalCredentials().then(() => {
        const token = getLocalToken();
        if (token && token !== refused && !s.connected && !isBackendGone()) s.connect();
      });
    });
    let connectedBefore = false;
    s.on('connect', () => {
      if (connectedBefore) catchUp();
      connectedBefore = true;
    });
    socket = s;
  }
  return socket;
}

/**
 * Listens to a back-end event; returns a function that removes exactly this handler.
 * Once the back end has ended nothing is opened and nothing will come.
 */
export function wsOn(event: BackendEvent | (string & {}), handler: (...args: unknown[]) => void): () => void {
  if (isBackendGone()) return () => {};
  const s = getSocket();
  s.on(event, handler);
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => {
    s.off(event, handler);
    listeners.get(event)?.delete(handler);
  };
}
