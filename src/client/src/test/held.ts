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
