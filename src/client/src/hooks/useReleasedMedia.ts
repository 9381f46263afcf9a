import { useCallback, useRef, type Ref, type RefCallback } from 'react';

/**
 * Lets a media element go for good: stops it and drops its source, so the engine tears
 * its player down (decoder, buffers, pipeline) now. A removed element that keeps its
 * source keeps all of that until it is collected, which the web view may put off for long.
 */
export function releaseMedia(el: HTMLMediaElement): void {
  if (!el.paused) el.pause();
  if (!el.hasAttribute('src')) return;
  el.removeAttribute('src');
  el.load();
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === 'function') ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

/**
 * A ref for a `<video>` or `<audio>` that releases the element when React lets it go (the
 * component unmounts or a new `key` replaces it). `forward`, when given, also receives the
 * element and, on its removal, null.
 */
export function useReleasedMedia<T extends HTMLMediaElement>(forward?: Ref<T>): RefCallback<T> {
  const latest = useRef(forward);
  latest.current = forward;
  const held = useRef<T | null>(null);
  // Stable: React calls it with null only when the element goes, never between renders.
  return useCallback((el: T | null) => {
    const previous = held.current;
    held.current = el;
    if (previous && previous !== el) releaseMedia(previous);
    assignRef(latest.current, el);
  }, []);
}
