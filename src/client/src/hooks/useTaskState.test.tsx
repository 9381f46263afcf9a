import { describe, expect, it } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useCurrentTask, useTaskState } from './useTaskState';

describe('useTaskState', () => {
  it('starts afresh on a task change and drops a late update made for the task left', () => {
    const { result, rerender } = renderHook(({ id }) => useTaskState<string | null>(id, null), {
      initialProps: { id: 'a' },
    });
    act(() => result.current[1]('a', 'report of a'));
    expect(result.current[0]).toBe('report of a');

    rerender({ id: 'b' });
    expect(result.current[0]).toBeNull();
    act(() => result.current[1]('a', 'late report of a'));
    expect(result.current[0]).toBeNull();
    act(() => result.current[1]('b', (prev) => `${prev ?? ''}report of b`));
    expect(result.current[0]).toBe('report of b');

    rerender({ id: 'a' });
    expect(result.current[0]).toBeNull(); // nothing of an earlier visit comes back
  });

  it('tells whether a task is still on screen, and no task after unmount', () => {
    const { result, rerender, unmount } = renderHook(({ id }) => useCurrentTask(id), { initialProps: { id: 'a' } });
    const isCurrent = result.current;
    expect(isCurrent('a')).toBe(true);
    rerender({ id: 'b' });
    expect(result.current).toBe(isCurrent);
    expect(isCurrent('a')).toBe(false);
    expect(isCurrent('b')).toBe(true);
    unmount();
    expect(isCurrent('b')).toBe(false);
  });
});
