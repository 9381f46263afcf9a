import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { HoverPreview } from './HoverPreview';

afterEach(() => {
  vi.useRealTimers();
});

describe('HoverPreview', () => {
  it('a click on a hovered thumbnail hides its enlarged preview and opens the large one', () => {
    vi.useFakeTimers();
    const onClick = vi.fn();
    render(
      <HoverPreview src="/m/a" kind="video" label="片段 1" onClick={onClick}>
        <span>thumb</span>
      </HoverPreview>,
    );
    fireEvent.mouseEnter(screen.getByText('thumb').parentElement!);
    act(() => void vi.advanceTimersByTime(320));
    expect(screen.getByTestId('hover-preview')).toBeTruthy();

    fireEvent.click(screen.getByText('thumb'));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('hover-preview')).toBeNull();
    // A hover timer running at the click does not bring it back either.
    fireEvent.mouseEnter(screen.getByText('thumb').parentElement!);
    fireEvent.click(screen.getByText('thumb'));
    act(() => void vi.advanceTimersByTime(1_000));
    expect(screen.queryByTestId('hover-preview')).toBeNull();
  });
});
