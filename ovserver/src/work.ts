import type { AppContext } from './context.js';

// Simulated background work: timers scaled by the speed setting, cancellable per owner
// (a batch, a clip) and all at once at shutdown.

export class Cancelled extends Error {
  constructor() {
    super('cancelled');
    this.name = 'Cancelled';
  }
}

export interface WorkToken {
  readonly cancelled: boolean;
  cancel(): void;
  /**
   * Waits `ms` of simulated time (divided by the speed setting), or of wall time with
   * `realTime`; throws Cancelled once the token is cancelled.
   */
  delay(ms: number, opts?: { realTime?: boolean }): Promise<void>;
  check(): void;
}

const timers = new Set<{ timer: NodeJS.Timeout; reject: (e: Error) => void }>();
const owners = new Map<string, WorkToken>();
const inFlight = new Set<Promise<unknown>>();
let stopping = false;

export function isStopping(): boolean {
  return stopping;
}

function makeToken(ctx: AppContext): WorkToken {
  let cancelled = false;
  const pending = new Set<{ timer: NodeJS.Timeout; reject: (e: Error) => void }>();
  const token: WorkToken = {
    get cancelled() {
      return cancelled || stopping;
    },
    cancel() {
      cancelled = true;
      for (const p of pending) {
        clearTimeout(p.timer);
        timers.delete(p);
        p.reject(new Cancelled());
      }
      pending.clear();
    },
    check() {
      if (token.cancelled) throw new Cancelled();
    },
    delay(ms: number, opts?: { realTime?: boolean }) {
      token.check();
      const scaled = opts?.realTime ? ms : Math.max(0, Math.round(ms / Math.max(ctx.speed, 0.001)));
      return new Promise<void>((resolve, reject) => {
        const entry = {
          timer: setTimeout(() => {
            pending.delete(entry);
            timers.delete(entry);
            if (token.cancelled) reject(new Cancelled());
            else resolve();
          }, scaled),
          reject,
        };
        pending.add(entry);
        timers.add(entry);
      });
    },
  };
  return token;
}

/**
 * Runs `body` as the one piece of work of `owner`; a newer run for the same owner cancels
 * the older one. Errors other than cancellation go to `onError`.
 */
export function runWork(
  ctx: AppContext,
  owner: string,
  body: (token: WorkToken) => Promise<void>,
  onError: (e: Error) => void,
): WorkToken {
  owners.get(owner)?.cancel();
  const token = makeToken(ctx);
  owners.set(owner, token);
  const p = (async () => {
    try {
      await body(token);
    } catch (e) {
      if (!(e instanceof Cancelled) && !stopping) onError(e as Error);
    } finally {
      if (owners.get(owner) === token) owners.delete(owner);
    }
  })();
  inFlight.add(p);
  void p.finally(() => inFlight.delete(p));
  return token;
}

export function cancelWork(owner: string): boolean {
  const t = owners.get(owner);
  if (!t) return false;
  t.cancel();
  owners.delete(owner);
  return true;
}

export function isWorking(owner: string): boolean {
  return owners.has(owner);
}

/** Cancels every piece of work and waits (bounded) for them to unwind. */
export async function stopAllWork(timeoutMs = 3000): Promise<void> {
  stopping = true;
  for (const t of owners.values()) t.cancel();
  owners.clear();
  for (const t of timers) {
    clearTimeout(t.timer);
    t.reject(new Cancelled());
  }
  timers.clear();
  await Promise.race([Promise.allSettled([...inFlight]), new Promise((r) => setTimeout(r, timeoutMs))]);
}
