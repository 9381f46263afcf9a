import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '@/test/held';
import { useAction } from './useAction';

describe('useAction', () => {
  it('runs once at a time, clears the bar on start and words a failure with its label', async () => {
    const say = vi.fn();
    const { result } = renderHook(() => useAction(say));
    const held = deferred<void>();
    const second = vi.fn(async () => {});
    let first!: Promise<boolean>;
    act(() => {
      first = result.current.run(() => held.promise, '暂停');
    });
    expect(result.current.pending).toBe(true);
    expect(say).toHaveBeenLastCalledWith(null);
    // a second click while the first runs does nothing
    await act(async () => expect(await result.current.run(second, '暂停')).toBe(false));
    expect(second).not.toHaveBeenCalled();
    await act(async () => {
      held.reject(new Error('网络中断'));
      expect(await first).toBe(false);
    });
    expect(say).toHaveBeenLastCalledWith('暂停失败：网络中断');
    expect(result.current.pending).toBe(false);
    await act(async () => expect(await result.current.run(second)).toBe(true));
    expect(second).toHaveBeenCalledOnce();
    expect(say).toHaveBeenLastCalledWith(null);
  });
});
