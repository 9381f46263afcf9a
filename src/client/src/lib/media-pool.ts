// Media elements for the page's players, kept for reuse. The web view does not free a
// <video> or <audio> that once showed its own controls when the page drops it (about 4 MB a
// video, with the controls' parts), so players reuse a few elements instead of making new
// ones on every visit; one that leaves lets its media go and comes back here.

export type MediaTag = 'video' | 'audio';

const idle: { [K in MediaTag]: HTMLElementTagNameMap[K][] } = { video: [], audio: [] };

/**
 * Lets a media element's media go: stops it and drops its source, so the engine tears its
 * player down (decoder, buffers, pipeline) now rather than whenever the element is collected.
 */
export function releaseMedia(el: HTMLMediaElement): void {
  if (!el.paused) el.pause();
  if (!el.hasAttribute('src')) return;
  el.removeAttribute('src');
  el.load();
}

/** Lets go of every media element in the document that plays from `origin` (its server has gone). */
export function releaseMediaFrom(origin: string): void {
  if (typeof document === 'undefined') return;
  for (const el of document.querySelectorAll<HTMLMediaElement>('video, audio')) {
    if ((el.getAttribute('src') ?? '').startsWith(`${origin}/`)) releaseMedia(el);
  }
}

/** An element of this kind with no media and no attributes: a reused one when there is one. */
export function takeMediaElement<K extends MediaTag>(tag: K): HTMLElementTagNameMap[K] {
  return (idle[tag].pop() as HTMLElementTagNameMap[K] | undefined) ?? document.createElement(tag);
}

/** Takes an element back from the page: released, out of the document, stripped, kept for reuse. */
export function returnMediaElement(el: HTMLVideoElement | HTMLAudioElement): void {
  releaseMedia(el);
  el.remove();
  for (const { name } of [...el.attributes]) el.removeAttribute(name);
  el.muted = false;
  const pool = idle[el.tagName === 'VIDEO' ? 'video' : 'audio'] as (HTMLVideoElement | HTMLAudioElement)[];
  if (!pool.includes(el)) pool.push(el);
}

/** How many elements wait for reuse (tests). */
export function idleMediaCount(tag: MediaTag): number {
  return idle[tag].length;
}
