import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useGenerationJobs } from './useGenerationJobs';
import type { GenerationJob } from '@/lib/types';

const api = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api }));

const job = (refKey: string, status: string, extra: Partial<GenerationJob> = {}): GenerationJob => ({
  scope: 'asset',
  batchId: 'b1',
  refKey,
  status,
  ...extra,
});

let replies: Array<GenerationJob[] | Error>;
beforeEach(() => {
  vi.useFakeTimers();
  replies = [];
  api.get.mockImplementation(async () => {
    const next = replies.shift() ?? [];
    if (next instanceof Error) throw next;
    return { jobs: next };
  });
});
afterEach(() => vi.useRealTimers());

/** Lets the pending poll resolve, then moves to the next one. */
const nextPoll = () => act(() => vi.advanceTimersByTimeAsync(1_000));

describe('useGenerationJobs', () => {
  it('reports ended jobs with the failed ones, across a failed poll, and never on the first reply', async () => {
    replies = [
      [job('茶馆', 'running'), job('街道', 'running'), job('c1', 'running', { scope: 'cast_ref' })],
      new Error('offline'),
      [job('茶馆', 'failed', { error: '超时' }), job('街道', 'running'), job('c1', 'running', { scope: 'cast_ref' })],
      [job('茶馆', 'failed', { error: '超时' }), job('街道', 'running')],
      [job('茶馆', 'failed', { error: '超时' }), job('街道', 'running')],
    ];
    const onSettled = vi.fn();
    const { result } = renderHook(() => useGenerationJobs({ batchId: 'b 1', intervalMs: 1_000, onSettled }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(api.get.mock.lastCall?.[0]).toBe('/generation-jobs?batchId=b%201');
    expect(onSettled).not.toHaveBeenCalled();
    expect([...result.current.runningKeys('asset')]).toEqual(['茶馆', '街道']);
    expect([...result.current.runningKeys('cast_ref')]).toEqual(['c1']);

    await nextPoll(); // failed request: nothing changes
    expect(onSettled).not.toHaveBeenCalled();
    await nextPoll();
    expect(onSettled).toHaveBeenCalledTimes(1);
    expect(onSettled.mock.calls[0][0].map((j: GenerationJob) => j.refKey)).toEqual(['茶馆']);
    expect(result.current.failures('asset').get('茶馆')).toBe('超时');

    await nextPoll(); // c1 vanished from the list: ended, nothing failed
    expect(onSettled).toHaveBeenLastCalledWith([]);
    await nextPoll(); // nothing else ended
    expect(onSettled).toHaveBeenCalledTimes(2);
  });

  it('waits the interval after each reply and stops on unmount', async () => {
    let resolveSlow: (v: unknown) => void = () => {};
    api.get.mockImplementationOnce(() => new Promise((r) => (resolveSlow = r)));
    const { unmount } = renderHook(() => useGenerationJobs({ intervalMs: 1_000 }));
    expect(api.get.mock.calls[0][0]).toBe('/generation-jobs');
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(api.get).toHaveBeenCalledTimes(1); // no new request while one is in flight
    await act(async () => resolveSlow({ jobs: [] }));
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(api.get).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(api.get).toHaveBeenCalledTimes(2);
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(api.get).toHaveBeenCalledTimes(2);
  });

  it('does not poll while disabled', async () => {
    renderHook(() => useGenerationJobs({ enabled: false }));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(api.get).not.toHaveBeenCalled();
  });

  it('drops a reply held across a change of task and starts the new task afresh', async () => {
    let release: (v: unknown) => void = () => {};
    api.get.mockImplementationOnce(async () => ({ jobs: [job('茶馆', 'running')] }));
    const onSettled = vi.fn();
    const { result, rerender } = renderHook(({ batchId }) => useGenerationJobs({ batchId, intervalMs: 1_000, onSettled }), {
      initialProps: { batchId: 'b1' },
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect([...result.current.runningKeys('asset')]).toEqual(['茶馆']);
    api.get.mockImplementationOnce(() => new Promise((r) => (release = r)));
    await nextPoll(); // b1's second poll is held

    replies = [[job('街道', 'running', { batchId: 'b2' })]];
    rerender({ batchId: 'b2' });
    expect(result.current.jobs).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(api.get.mock.lastCall?.[0]).toBe('/generation-jobs?batchId=b2');
    expect([...result.current.runningKeys('asset')]).toEqual(['街道']);
    // b1's late reply (茶馆 ended) neither shows nor reports anything for b2.
    await act(async () => release({ jobs: [] }));
    expect([...result.current.runningKeys('asset')]).toEqual(['街道']);
    expect(onSettled).not.toHaveBeenCalled();
  });
});
