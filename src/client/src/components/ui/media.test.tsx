import { createRef } from 'react';
import { render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioPlayer, VideoPlayer } from './media';

let load: ReturnType<typeof vi.spyOn>;
let pause: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  // jsdom has no media playback.
  load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const released = (el: HTMLMediaElement) => !el.hasAttribute('src') && load.mock.contexts.includes(el);

describe('media players', () => {
  it('keep their media while shown, and drop it when they leave', () => {
    const view = render(
      <div>
        <VideoPlayer src="/a.mp4" controls className="x" />
        <AudioPlayer src="/a.wav" controls />
      </div>,
    );
    const video = view.container.querySelector('video')!;
    const audio = view.container.querySelector('audio')!;
    view.rerender(
      <div>
        <VideoPlayer src="/a.mp4" controls className="y" />
        <AudioPlayer src="/a.wav" controls />
      </div>,
    );
    expect(load).not.toHaveBeenCalled();
    expect(video.getAttribute('src')).toBe('/a.mp4');

    view.unmount();
    expect(released(video)).toBe(true);
    expect(released(audio)).toBe(true);
  });

  it('a new key lets the old element go and keeps the new one', () => {
    const view = render(<VideoPlayer key="/a.mp4" src="/a.mp4" />);
    const first = view.container.querySelector('video')!;
    view.rerender(<VideoPlayer key="/b.mp4" src="/b.mp4" />);
    const second = view.container.querySelector('video')!;
    expect(second).not.toBe(first);
    expect(released(first)).toBe(true);
    expect(second.getAttribute('src')).toBe('/b.mp4');
    expect(load.mock.contexts).not.toContain(second);
  });

  it('stops one that plays, and hands the element to the ref given', () => {
    const ref = createRef<HTMLVideoElement>();
    const seen: (HTMLVideoElement | null)[] = [];
    const view = render(
      <div>
        <VideoPlayer ref={ref} src="/a.mp4" />
        <VideoPlayer ref={(el) => seen.push(el)} src="/b.mp4" />
      </div>,
    );
    const [playing, other] = view.container.querySelectorAll('video');
    expect(ref.current).toBe(playing);
    Object.defineProperty(playing, 'paused', { value: false });
    view.unmount();
    expect(pause.mock.contexts).toEqual([playing]);
    expect(ref.current).toBeNull();
    expect(seen).toEqual([other, null]);
  });
});
