import { describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { holdCalls } from '@/test/held';
import { changedFields, useEditBuffer } from './useEditBuffer';

function setup(stored = '旧外貌') {
  const held = holdCalls<void>();
  const save = vi.fn((text: string) => held.fn(text));
  const hook = renderHook(({ s }) => useEditBuffer(s, save, { normalize: (t) => t.trim() }), {
    initialProps: { s: stored },
  });
  return { held, save, hook };
}

describe('useEditBuffer', () => {
  it('keeps the typed text when the stored value changes under it, and follows the stored value otherwise', () => {
    const { hook } = setup();
    hook.rerender({ s: '别处改过' });
    expect(hook.result.current.value).toBe('别处改过');
    act(() => hook.result.current.change('正在打'));
    hook.rerender({ s: '一次重新加载' });
    expect(hook.result.current.value).toBe('正在打');
    expect(hook.result.current.dirty).toBe(true);
    act(() => hook.result.current.abandon());
    expect(hook.result.current.value).toBe('一次重新加载');
  });

  it('sends nothing when the text equals the stored value after normalizing', async () => {
    const { hook, save } = setup('外貌');
    act(() => hook.result.current.change('  外貌 '));
    let settled = false;
    await act(async () => {
      settled = await hook.result.current.commit();
    });
    expect(save).not.toHaveBeenCalled();
    expect(settled).toBe(true);
    expect(hook.result.current.dirty).toBe(false);
  });

  it('keeps text typed while a save runs, and saves it right after when asked meanwhile', async () => {
    const { hook, held, save } = setup('');
    act(() => hook.result.current.change('高个 '));
    let first!: Promise<boolean>;
    act(() => {
      first = hook.result.current.commit();
    });
    expect(save).toHaveBeenLastCalledWith('高个');
    expect(hook.result.current.saving).toBe(true);

    act(() => hook.result.current.change('高个，短发'));
    act(() => void hook.result.current.commit()); // blur while the first save runs
    expect(save).toHaveBeenCalledTimes(1);

    await act(async () => {
      hook.rerender({ s: '高个' }); // the reply is in place
      held.calls[0].resolve();
    });
    expect(hook.result.current.value).toBe('高个，短发');
    expect(save).toHaveBeenCalledTimes(2);
    expect(save).toHaveBeenLastCalledWith('高个，短发');
    await act(async () => {
      hook.rerender({ s: '高个，短发' });
      held.calls[1].resolve();
      await first;
    });
    expect(hook.result.current.dirty).toBe(false);
    expect(hook.result.current.value).toBe('高个，短发');
  });

  it('shows a failed save and keeps the text for the next try', async () => {
    const { hook, held } = setup('');
    act(() => hook.result.current.change('圆脸'));
    let result: boolean | undefined;
    const pending = act(async () => {
      result = await hook.result.current.commit();
    });
    held.calls[0].reject(new Error('网络断了'));
    await pending;
    expect(result).toBe(false);
    expect(hook.result.current.error).toBe('网络断了');
    expect(hook.result.current.value).toBe('圆脸');
    expect(hook.result.current.dirty).toBe(true);
    act(() => hook.result.current.change('圆脸，'));
    expect(hook.result.current.error).toBeNull();
  });
});

describe('changedFields', () => {
  it.each([
    [{ name: '张三', appearance: '高' }, { name: '张三', appearance: '矮' }, { appearance: '高' }],
    [{ name: '张三', appearance: '高' }, { name: '张三', appearance: '高' }, {}],
    [{ name: '李四' }, {}, { name: '李四' }],
  ])('%j against %j sends %j', (draft, stored, body) => {
    expect(changedFields(draft, stored)).toEqual(body);
  });
});
