import { createRef } from 'react';
import { fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { idleMediaCount } from '@/lib/media-pool';
import { AudioPlayer, VideoPlayer } from './media';

let load: ReturnType<typeof vi.spyOn>;
let pause: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  load = vi.spyOn(HTMLMediaElement.prototype, 'load');
  pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const loaded = (el: Element) => load.mock.contexts.includes(el);

describe('media players', () => {
  it('show an element with the given attributes, updated in place without reloading', () => {
    const view = render(
      <div>
        <VideoPlayer src="/a.mp4" controls preload="metadata" className="x" data-testid="v" />
        <AudioPlayer src="/a.wav" controls />
      </div>,
    );
    const video = view.getByTestId('v') as HTMLVideoElement;
    const audio = view.container.querySelector('audio')!;
    expect([video.getAttribute('src'), video.controls, video.preload, video.className]).toEqual(['/a.mp4', true, 'metadata', 'x']);
    expect(audio.getAttribute('src')).toBe('/a.wav');
    const setAttribute = vi.spyOn(video, 'setAttribute');

    view.rerender(
      <div>
        <VideoPlayer src="/a.mp4" muted loop autoPlay playsInline preload="metadata" className="y" data-testid="v" />
        <AudioPlayer src="/a.wav" controls />
      </div>,
    );
    expect(view.getByTestId('v')).toBe(video);
    expect([video.controls, video.muted, video.loop, video.autoplay, video.hasAttribute('playsinline'), video.className]).toEqual([false, true, true, true, true, 'y']);
    expect(setAttribute).not.toHaveBeenCalledWith('src', expect.anything());
    expect(loaded(video)).toBe(false);
  });

  it('let their media go when they leave, and the next player reuses the element', () => {
    const first = render(<VideoPlayer src="/a.mp4" controls data-testid="v" />);
    const video = first.getByTestId('v') as HTMLVideoElement;
    const idleBefore = idleMediaCount('video');
    first.unmount();
    expect(video.isConnected).toBe(false);
    expect(loaded(video)).toBe(true);
    expect(video.attributes).toHaveLength(0);
    expect(idleMediaCount('video')).toBe(idleBefore + 1);

    const second = render(<VideoPlayer src="/b.mp4" muted />);
    expect(second.container.querySelector('video')).toBe(video);
    expect([video.getAttribute('src'), video.controls, video.muted]).toEqual(['/b.mp4', false, true]);
    expect(idleMediaCount('video')).toBe(idleBefore);
  });

  it('a new key swaps the media; the ref follows; a playing one stops; clicks bubble out', () => {
    const ref = createRef<HTMLVideoElement>();
    const onClick = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    const view = render(<VideoPlayer key="/a.mp4" ref={ref} src="/a.mp4" onClick={onClick} />);
    const el = ref.current!;
    expect(el.getAttribute('src')).toBe('/a.mp4');
    expect(fireEvent.click(el)).toBe(false);
    expect(onClick).toHaveBeenCalledOnce();

    Object.defineProperty(el, 'paused', { configurable: true, value: false });
    view.rerender(<VideoPlayer key="/b.mp4" ref={ref} src="/b.mp4" />);
    expect(pause.mock.contexts).toEqual([el]);
    expect(loaded(el)).toBe(true);
    delete (el as { paused?: boolean }).paused;
    expect(ref.current?.getAttribute('src')).toBe('/b.mp4');

    view.unmount();
    expect(ref.current).toBeNull();
  });
});
