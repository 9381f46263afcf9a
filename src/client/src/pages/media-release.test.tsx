// The storyboard's and the review page's players let their media go when they leave the
// screen; a removed element that kept its source would keep its decoder in the web view.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Clip } from '@/lib/types';
import { ClipViewer, type ClipViewerProps } from './ReviewPage/ClipViewer';
import { HoverPreview } from './TaskWorkspacePage/HoverPreview';

let load: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  load = vi.spyOn(HTMLMediaElement.prototype, 'load');
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const released = (el: Element | null) => {
  expect(el).toBeInstanceOf(HTMLMediaElement);
  return !el!.hasAttribute('src') && load.mock.contexts.includes(el);
};

const clip = {
  id: 'c1',
  jobId: 'j1',
  index: 0,
  text: '推门进来',
  status: 'succeeded',
  video: { path: 'batches/b/c1.mp4' },
  audio: { path: 'batches/b/c1.wav' },
} as unknown as Clip;

describe('players that leave release their media', () => {
  it('review viewer: a view switch lets the video go, leaving the page the voice too', () => {
    const props: ClipViewerProps = {
      clip,
      index: 0,
      total: 1,
      view: 'video',
      onViewChange: () => {},
      redoBusy: false,
      onRedoVideo: () => {},
      onPrev: () => {},
      onNext: () => {},
      videoRef: { current: null },
    };
    const view = render(<ClipViewer {...props} />);
    const video = screen.getByTestId('viewer-video');
    const audio = view.container.querySelector('audio');
    expect(props.videoRef.current).toBe(video);

    view.rerender(<ClipViewer {...props} view="image" />);
    expect(released(video)).toBe(true);
    expect(props.videoRef.current).toBeNull();
    expect(released(audio)).toBe(false);

    view.unmount();
    expect(released(audio)).toBe(true);
  });

  it('storyboard hover preview: the looping video goes with the preview', () => {
    vi.useFakeTimers();
    render(
      <HoverPreview src="/m/a.mp4" kind="video" label="片段 1 · 悬停静音预览">
        <span>thumb</span>
      </HoverPreview>,
    );
    const wrapper = screen.getByText('thumb').parentElement!;
    fireEvent.mouseEnter(wrapper);
    act(() => void vi.advanceTimersByTime(320));
    const video = screen.getByTestId('hover-preview').querySelector('video');
    fireEvent.mouseLeave(wrapper);
    expect(screen.queryByTestId('hover-preview')).toBeNull();
    expect(released(video)).toBe(true);
  });
});
