import { describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { deferred } from '@/test/held';
import { useSingleFlight } from './useSingleFlight';

describe('useSingleFlight', () => {
  it('ignores runs while one is pending, and runs again once it settled (also after a failure)', async () => {
    const { result } = renderHook(() => useSingleFlight());
    const first = deferred<void>();
    const work = vi.fn(() => first.promise);
    let ran: boolean[] = [];
    let firstRun!: Promise<boolean>;
    act(() => {
      firstRun = result.current.run(work);
      void result.current.run(work).then((r) => ran.push(r));
      void result.current.run(work).then((r) => ran.push(r));
    });
    expect(work).toHaveBeenCalledTimes(1);
    expect(result.current.pending).toBe(true);
    await act(async () => {
      first.resolve();
      ran.push(await firstRun);
    });
    expect(ran.sort()).toEqual([false, false, true]);
    expect(result.current.pending).toBe(false);

    const failing = vi.fn(async () => {
      throw new Error('refused');
    });
    await act(async () => {
      await expect(result.current.run(failing)).rejects.toThrow('refused');
    });
    ran = [];
    await act(async () => {
      ran.push(await result.current.run(async () => {}));
    });
    expect(ran).toEqual([true]);
  });
});
