import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { LoadingState, SLOW_LOAD_MS } from './loading-state';

afterEach(() => {
  vi.useRealTimers();
});

describe('LoadingState', () => {
  it('says it is still loading once a first load takes longer than a few seconds, and how long it has waited', () => {
    vi.useFakeTimers();
    render(<LoadingState label="加载素材…" />);
    expect(screen.getByText('加载素材…')).toBeTruthy();
    act(() => vi.advanceTimersByTime(SLOW_LOAD_MS - 1000));
    expect(screen.queryByRole('status')).toBeNull();
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByRole('status').textContent).toBe(`仍在加载，比平时慢一些（已等待 ${SLOW_LOAD_MS / 1000} 秒）`);
    act(() => vi.advanceTimersByTime(26_000));
    expect(screen.getByRole('status').textContent).toBe(`仍在加载，比平时慢一些（已等待 ${SLOW_LOAD_MS / 1000 + 26} 秒）`);
  });
});
