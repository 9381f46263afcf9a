// Loads what a page shows so that the newest reply wins. Polls, events and
// reloads after actions overlap, so an older reply can arrive last: only the
// latest reply counts (latestOnly), and every reply is dropped once the page's
// key (its task, its record) changed.

import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '@/lib/errors';
import { latestOnly } from '@/lib/latestOnly';

export type LatestLoader<T> = (signal: AbortSignal, key: string) => Promise<T>;

export interface LatestState<T> {
  /** The newest reply for the current key; undefined until one arrived (and after a key change). */
  data: T | undefined;
  /** The last failure for the current key; a later success clears it. */
  error: string | null;
  /** The same failure as a value of its own: a new failure is a new value even when its text repeats. */
  failure: { text: string } | null;
  /** A request is in flight. */
  loading: boolean;
  /**
   * Loads now, beside any request in flight; resolves when this request
   * settled: with its reply when it was shown, undefined when it failed or was dropped.
   */
  reload: () => Promise<T | undefined>;
  /**
   * Loads like `reload`, but its failure is not shown: a poll that tries again soon
   * says nothing when one try fails. Its reply, like any other, clears a failure shown.
   */
  poll: () => Promise<T | undefined>;
  /**
   * Loads soon: while such a load runs, further calls collapse into one more
   * load after it. For event and poll bursts.
   */
  reloadSoon: () => void;
  /**
   * Applies a local change or an action's reply. Replies to requests sent
   * before it are dropped; when one was in flight, a fresh load follows so
   * nothing it would have brought is lost. With `key`, the change is dropped when the
   * page has moved on to another key meanwhile (an action's reply that came back late).
   */
  mutate: (update: T | ((prev: T | undefined) => T), options?: { key?: string }) => void;
}

interface Shown<T> {
  key: string | null;
  data?: T;
  failure: { text: string } | null;
}

export interface LatestOptions {
  /** Load on mount and on every key change (default); false leaves every load to the caller (a poll loop). */
  auto?: boolean;
  /**
   * Polls (failures unshown) while the key holds: at once, then this many ms after each
   * request settled, so slow replies never pile up. Takes the place of the load on a key change.
   */
  every?: number;
}

/**
 * Loads `load` for `key` on mount and whenever the key changes; a null key
 * loads nothing. `load` may change between renders; the latest one is used.
 */
export function useLatest<T>(key: string | null, load: LatestLoader<T>, { auto = true, every }: LatestOptions = {}): LatestState<T> {
  const loadRef = useRef(load);
  loadRef.current = load;
  const keyRef = useRef(key);
  const alive = useRef(false);
  const [replies] = useState(latestOnly);
  const controllers = useRef(new Set<AbortController>());
  const coalesce = useRef({ running: false, again: false });
  const [shown, setShown] = useState<Shown<T>>({ key, failure: null });
  const [pending, setPending] = useState(0);

  const start = useCallback(async (quiet: boolean): Promise<T | undefined> => {
    const k = keyRef.current;
    if (k === null || !alive.current) return undefined;
    const ticket = replies.issue();
    const controller = new AbortController();
    controllers.current.add(controller);
    setPending((c) => c + 1);
    const stillWanted = () =>
      alive.current && !controller.signal.aborted && keyRef.current === k && ticket.wanted();
    try {
      const data = await loadRef.current(controller.signal, k);
      if (stillWanted() && ticket.take()) {
        setShown({ key: k, data, failure: null });
        return data;
      }
    } catch (e) {
      if (stillWanted() && !quiet) {
        const failure = { text: errorText(e) };
        setShown((s) => (s.key === k ? { ...s, failure } : { key: k, failure }));
      }
    } finally {
      controllers.current.delete(controller);
      setPending((c) => c - 1);
    }
    return undefined;
  }, [replies]);

  const reloadSoon = useCallback(() => {
    const c = coalesce.current;
    if (c.running) {
      c.again = true;
      return;
    }
    c.running = true;
    void (async () => {
      do {
        c.again = false;
        await start(false);
      } while (c.again && alive.current);
      c.running = false;
    })();
  }, [start]);

  const reload = useCallback(() => start(false), [start]);
  const poll = useCallback(() => start(true), [start]);

  const mutate = useCallback(
    (update: T | ((prev: T | undefined) => T), options?: { key?: string }) => {
      const k = keyRef.current;
      if (options?.key !== undefined && options.key !== k) return;
      const hadPending = controllers.current.size > 0;
      replies.dropAll();
      for (const c of controllers.current) c.abort();
      setShown((s) => {
        const prev = s.key === k ? s.data : undefined;
        const data = typeof update === 'function' ? (update as (p: T | undefined) => T)(prev) : update;
        return { key: k, data, failure: s.key === k ? s.failure : null };
      });
      if (hadPending) reloadSoon();
    },
    [reloadSoon, replies],
  );

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    keyRef.current = key;
    // Whatever was sent for another key is dropped when it arrives, and the new key loads at
    // once: it does not wait for an aborted request of the old key to settle.
    replies.dropAll();
    coalesce.current.again = false;
    coalesce.current = { running: false, again: false };
    if (key !== null && auto && every === undefined) reloadSoon();
    return () => {
      for (const c of controllers.current) c.abort();
    };
  }, [key, auto, every, reloadSoon, replies]);

  useEffect(() => {
    if (key === null || every === undefined) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let ended = false;
    const round = async () => {
      await start(true);
      if (!ended) timer = setTimeout(() => void round(), every);
    };
    void round();
    return () => {
      ended = true;
      clearTimeout(timer);
    };
  }, [key, every, start]);

  return {
    data: shown.key === key ? shown.data : undefined,
    error: shown.key === key ? (shown.failure?.text ?? null) : null,
    failure: shown.key === key ? shown.failure : null,
    loading: pending > 0,
    reload,
    poll,
    reloadSoon,
    mutate,
  };
}
