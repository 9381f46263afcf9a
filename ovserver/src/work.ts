import type { AppContext } from './context.js';

// Simulated background work: timers scaled by the speed setting, cancellable per owner
// (one running piece of work per key), per scope (everything done for a batch or a card)
// and all at once at shutdown.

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
/** Running work by scope, with the promise that settles once its body has unwound. */
const scoped = new Map<string, Map<WorkToken, Promise<void>>>();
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
 * the older one. Errors other than cancellation go to `onError`. `scopes` name what the
 * work belongs to (e.g. "batch:<id>"), so deleting that cancels it.
 */
export function runWork(
  ctx: AppContext,
  owner: string,
  body: (token: WorkToken) => Promise<void>,
  onError: (e: Error) => void,
  scopes: string[] = [],
): WorkToken {
  owners.get(owner)?.cancel();
  const token = makeToken(ctx);
  owners.set(owner, token);
  const p = (async () => {
    try {
      await body(token);
    } catch (e) {
      if (!(e instanceof Cancelled) && !stopping && !token.cancelled) {
        try {
          onError(e as Error);
        } catch (reportFailure) {
          // Recording the failure failed too; the work has ended all the same.
          ctx.log(`work ${owner}: could not record its failure: ${(reportFailure as Error).message}`);
        }
      }
    } finally {
      if (owners.get(owner) === token) owners.delete(owner);
    }
  })();
  inFlight.add(p);
  for (const scope of scopes) {
    const running = scoped.get(scope) ?? new Map<WorkToken, Promise<void>>();
    running.set(token, p);
    scoped.set(scope, running);
  }
  void p.finally(() => {
    inFlight.delete(p);
    for (const scope of scopes) {
      const running = scoped.get(scope);
      running?.delete(token);
      if (running?.size === 0) scoped.delete(scope);
    }
  });
  return token;
}

/** Scope of everything done for a batch: planning, production, redos, its image jobs. */
export const batchScope = (batchId: string) => `batch/${batchId}`;
/** Scope of the image jobs made for a character card. */
export const cardScope = (cardId: string) => `card/${cardId}`;

/**
 * Cancels all work of a scope. The returned promise settles once every cancelled body has
 * unwound: a render already running when it was cancelled may still write its file.
 */
export function cancelScope(scope: string): Promise<void> {
  const running = scoped.get(scope);
  if (!running) return Promise.resolve();
  const bodies = [...running.values()];
  for (const token of running.keys()) token.cancel();
  return Promise.allSettled(bodies).then(() => undefined);
}

/** Settles once no work is running (work started meanwhile included). */
export async function workSettled(): Promise<void> {
  while (inFlight.size) await Promise.allSettled([...inFlight]);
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
