import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { subscribeChatDisposals } from './chatCore';

type Store = Map<string, unknown>;

const CardStateContext = createContext<Store | null>(null);

/**
 * Keeps the state of the cards inside a list beyond the life of their elements: a long
 * list renders only the rows near the viewport, and a card scrolled out and back in is
 * built anew. With `conversation` (the chat's id) each conversation has a store of its
 * own, kept while another one is shown and dropped when its chat is disposed.
 */
export function CardStateProvider({ conversation = '', children }: { conversation?: string; children: ReactNode }) {
  const outer = useContext(CardStateContext);
  const stores = useRef(new Map<string, Store>());
  useEffect(() => subscribeChatDisposals((key) => stores.current.delete(key)), []);
  // An outer provider (a page that swaps whole lists) already keeps the cards' state.
  if (outer) return <>{children}</>;
  let store = stores.current.get(conversation);
  if (!store) {
    store = new Map();
    stores.current.set(conversation, store);
  }
  // Another conversation's cards are built anew from its own store, even where a card of the
  // same key stands in the same place.
  return (
    <CardStateContext.Provider key={conversation} value={store}>
      {children}
    </CardStateContext.Provider>
  );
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
