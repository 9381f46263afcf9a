import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from 'react';

type Store = Map<string, unknown>;

const CardStateContext = createContext<Store | null>(null);

/**
 * Keeps the state of the cards inside a list beyond the life of their elements: a long
 * list renders only the rows near the viewport, and a card scrolled out and back in is
 * built anew.
 */
export function CardStateProvider({ children }: { children: ReactNode }) {
  const outer = useContext(CardStateContext);
  const store = useRef<Store>(new Map());
  // An outer provider (a page that swaps whole lists) already keeps the cards' state.
  if (outer) return <>{children}</>;
  return <CardStateContext.Provider value={store.current}>{children}</CardStateContext.Provider>;
}

/**
 * Like useState, but under a provider the value is kept by `key` and handed back when
 * a card with the same key is built again. Without a key or a provider it is plain state.
 */
export function useCardState<T>(key: string | undefined, initial: T | (() => T)): [T, (next: T | ((prev: T) => T)) => void] {
  const store = useContext(CardStateContext);
  const kept = key !== undefined && store !== null;
  const [value, setValue] = useState<T>(() => {
    if (kept && store.has(key)) return store.get(key) as T;
    return typeof initial === 'function' ? (initial as () => T)() : initial;
  });
  const set = useCallback(
    (next: T | ((prev: T) => T)) => {
      setValue((prev) => {
        const v = typeof next === 'function' ? (next as (p: T) => T)(prev) : next;
        if (kept) store.set(key, v);
        return v;
      });
    },
    [kept, store, key],
  );
  return [value, set];
}
