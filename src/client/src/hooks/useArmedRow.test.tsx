import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useArmedRow } from './useArmedRow';

describe('useArmedRow', () => {
  it('keeps one row armed: arming moves the mark, and only the armed row can end it', () => {
    const { result } = renderHook(() => useArmedRow());
    const step = (id: string, on: boolean) => act(() => result.current.armFor(id)(on));
    expect(result.current.armedId).toBeNull();
    step('a', true);
    expect(result.current.armedId).toBe('a');
    step('b', true);
    expect(result.current.armedId).toBe('b');
    // a's window ending (or a unmounting) after b armed leaves b armed
    step('a', false);
    expect(result.current.armedId).toBe('b');
    step('b', false);
    expect(result.current.armedId).toBeNull();
  });
});
