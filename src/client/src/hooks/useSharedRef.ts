import { useCallback, useRef, type MutableRefObject, type RefObject } from 'react';

/**
 * A ref of the component's own that it also hands to a parent's ref, when given one: the
 * component keeps using its element while the parent reaches it too (e.g. to move focus).
 * Answers the ref and the callback to pass as the element's `ref`.
 */
export function useSharedRef<T>(outer?: MutableRefObject<T | null>): [RefObject<T>, (el: T | null) => void] {
  const own = useRef<T | null>(null);
  const setRef = useCallback(
    (el: T | null) => {
      own.current = el;
      if (outer) outer.current = el;
    },
    [outer],
  );
  return [own, setRef];
}
