// Controlled request timing for race tests: every call is held until the
// test releases it, in whatever order the test needs.

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface HeldCall<T> extends Deferred<T> {
  args: unknown[];
}

/**
 * A function whose calls wait for the test: `held.fn(...)` returns a promise
 * that settles when the test calls `held.calls[i].resolve(...)`.
 */
export function holdCalls<T>() {
  const calls: HeldCall<T>[] = [];
  const fn = (...args: unknown[]): Promise<T> => {
    const d = deferred<T>();
    calls.push({ ...d, args });
    return d.promise;
  };
  return { calls, fn };
}

/**
 * A back end that answers slowly and out of order. Each request is served
 * at once (its reply is the state at that moment) but delivered only when
 * the test says; `deliverNewestFirst` hands replies over newest first, the
 * order in which an overloaded server can let them land.
 */
export function slowServer<T>(serve: (...args: unknown[]) => T) {
  const waiting: Array<() => void> = [];
  const fn = (...args: unknown[]): Promise<T> => {
    const reply = serve(...args);
    const d = deferred<T>();
    waiting.push(() => d.resolve(reply));
    return d.promise;
  };
  return {
    fn,
    /** Requests served and not yet delivered. */
    get pending() {
      return waiting.length;
    },
    /** Delivers the newest reply still held. */
    deliverNewest() {
      waiting.pop()?.();
    },
  };
}
