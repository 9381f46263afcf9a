// Page side of the shell's IPC bridge. The shell injects `window.__OVFW__`
// at document start; a plain browser has none, and every caller checks
// `isDesktopShell()` before invoking anything.

export interface ShellChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
}

interface ShellChannelConstructor {
  new <T = unknown>(onmessage?: (message: T) => void): ShellChannel<T>;
}

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  Channel: ShellChannelConstructor;
  /** Events the shell sends to the page; returns the function that stops listening. */
  listen?(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __OVFW__?: ShellBridge;
  }
}

function bridge(): ShellBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const b = window.__OVFW__;
  return b && typeof b.invoke === 'function' ? b : undefined;
}

/** True inside the desktop shell (the bridge object is present). */
export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Calls a shell command. Rejects with the shell's error text, or with
 * "not in desktop shell" when there is no bridge.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject('not in desktop shell');
  return b.invoke(cmd, args) as Promise<T>;
}

/**
 * Listens to an event the shell sends to the page. Outside the shell (or with a
 * shell that sends none) nothing ever arrives. Returns the function that stops.
 */
export function listenShell<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const b = bridge();
  if (!b || typeof b.listen !== 'function') return () => {};
  return b.listen(event, handler as (payload: unknown) => void);
}

/**
 * A channel the shell sends messages to (progress events and the like).
 * Passing it inside `invoke` args hands its id to the shell.
 */
export class Channel<T = unknown> {
  readonly #inner: ShellChannel<T>;

  constructor(onmessage?: (message: T) => void) {
    const b = bridge();
    if (!b) throw new Error('not in desktop shell');
    this.#inner = new b.Channel<T>(onmessage);
  }

  get id(): number {
    return this.#inner.id;
  }

  get onmessage(): (message: T) => void {
    return this.#inner.onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.#inner.onmessage = handler;
  }

  /** Serialised form the shell expects inside invoke args. */
  toJSON(): string {
    return `__CHANNEL__:${this.#inner.id}`;
  }
}
