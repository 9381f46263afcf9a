// The page's media players. Each shows a pooled <video> or <audio> (lib/media-pool.ts) in a
// box-less wrapper, so its place in the layout is the element's own: when the player leaves,
// the element lets its media go and is kept for the next player instead of being dropped.

import { forwardRef, useLayoutEffect, useRef, type MouseEventHandler, type Ref } from 'react';
import { returnMediaElement, takeMediaElement, type MediaTag } from '@/lib/media-pool';

export interface MediaPlayerProps {
  src?: string;
  className?: string;
  controls?: boolean;
  muted?: boolean;
  loop?: boolean;
  autoPlay?: boolean;
  playsInline?: boolean;
  preload?: 'none' | 'metadata' | 'auto';
  'data-testid'?: string;
  /** Clicks reach it as they bubble out of the element. */
  onClick?: MouseEventHandler<HTMLElement>;
  /** The element could not load or play its source (a missing file, one it cannot decode). */
  onError?: () => void;
}

const FLAGS = [
  ['controls', 'controls'],
  ['loop', 'loop'],
  ['autoPlay', 'autoplay'],
  ['playsInline', 'playsinline'],
] as const;

function setAttr(el: Element, name: string, value: string | undefined): void {
  if (value === undefined) el.removeAttribute(name);
  else if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

/** Brings the element in line with the props; the source only when it changed (setting it reloads). */
function apply(el: HTMLMediaElement, props: MediaPlayerProps): void {
  setAttr(el, 'class', props.className || undefined);
  setAttr(el, 'data-testid', props['data-testid']);
  setAttr(el, 'preload', props.preload);
  for (const [prop, attr] of FLAGS) setAttr(el, attr, props[prop] ? '' : undefined);
  setAttr(el, 'muted', props.muted ? '' : undefined);
  el.muted = Boolean(props.muted);
  if (props.src === undefined) {
    if (el.hasAttribute('src')) {
      el.removeAttribute('src');
      el.load();
    }
  } else if (el.getAttribute('src') !== props.src) {
    el.setAttribute('src', props.src);
  }
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === 'function') ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

function usePooledMedia<K extends MediaTag>(tag: K, props: MediaPlayerProps, ref: Ref<HTMLElementTagNameMap[K]>) {
  const host = useRef<HTMLSpanElement>(null);
  const element = useRef<HTMLElementTagNameMap[K] | null>(null);
  const latest = useRef({ props, ref });
  latest.current = { props, ref };

  useLayoutEffect(() => {
    const el = takeMediaElement(tag);
    // Heard before the source is set, so a failure of the very first load is not missed.
    const onError = () => latest.current.props.onError?.();
    el.addEventListener('error', onError);
    apply(el, latest.current.props);
    host.current!.appendChild(el);
    element.current = el;
    const givenRef = latest.current.ref;
    assignRef(givenRef, el);
    return () => {
      el.removeEventListener('error', onError);
      element.current = null;
      assignRef(givenRef, null);
      returnMediaElement(el);
    };
  }, [tag]);

  useLayoutEffect(() => {
    if (element.current) apply(element.current, props);
  });

  return <span ref={host} className="contents" onClick={props.onClick} />;
}

export const VideoPlayer = forwardRef<HTMLVideoElement, MediaPlayerProps>(function VideoPlayer(props, ref) {
  return usePooledMedia('video', props, ref);
});

export const AudioPlayer = forwardRef<HTMLAudioElement, MediaPlayerProps>(function AudioPlayer(props, ref) {
  return usePooledMedia('audio', props, ref);
});
