import { describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { holdCalls } from '@/test/held';
import { SaveConflict, changedFields, useEditBuffer } from './useEditBuffer';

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
    expect(save).toHaveBeenLastCalledWith('高个', '');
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
    expect(save).toHaveBeenLastCalledWith('高个，短发', '高个');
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

// Base, mine, theirs: the edit starts from the stored value (base); a value
// stored elsewhere meanwhile (theirs) is never overwritten without the user's say.
describe('useEditBuffer over a change made elsewhere', () => {
  it('saves nothing when the text is back to where the edit began, and shows the other change', async () => {
    const { hook, save } = setup('旧外貌');
    act(() => hook.result.current.change('旧外貌，'));
    hook.rerender({ s: '别处改的外貌' }); // another window saved, the page reloaded
    act(() => hook.result.current.change('旧外貌'));
    let settled: boolean | undefined;
    await act(async () => {
      settled = await hook.result.current.commit();
    });
    expect(save).not.toHaveBeenCalled();
    expect(settled).toBe(true);
    expect(hook.result.current.value).toBe('别处改的外貌');
    expect(hook.result.current.dirty).toBe(false);
    expect(hook.result.current.conflict).toBeNull();
  });

  it('shows a conflict instead of saving over it; the text stays as typed', async () => {
    const { hook, save } = setup('旧外貌');
    act(() => hook.result.current.change('我的外貌'));
    hook.rerender({ s: '别处改的外貌' });
    let settled: boolean | undefined;
    await act(async () => {
      settled = await hook.result.current.commit();
    });
    expect(save).not.toHaveBeenCalled();
    expect(settled).toBe(false);
    expect(hook.result.current.conflict).toEqual({ theirs: '别处改的外貌' });
    expect(hook.result.current.value).toBe('我的外貌');
    // leaving again asks nothing new and still saves nothing
    await act(async () => void (await hook.result.current.commit()));
    expect(save).not.toHaveBeenCalled();
  });

  it('no conflict when the change made elsewhere is the same text', async () => {
    const { hook, save } = setup('旧外貌');
    act(() => hook.result.current.change('新外貌 '));
    hook.rerender({ s: '新外貌' });
    await act(async () => void (await hook.result.current.commit()));
    expect(save).not.toHaveBeenCalled();
    expect(hook.result.current.conflict).toBeNull();
    expect(hook.result.current.dirty).toBe(false);
  });

  it('"keep mine" saves over the other change; "take theirs" drops mine', async () => {
    const { hook, save, held } = setup('旧外貌');
    act(() => hook.result.current.change('我的外貌'));
    hook.rerender({ s: '别处改的外貌' });
    await act(async () => void (await hook.result.current.commit()));
    let kept!: Promise<boolean>;
    act(() => {
      kept = hook.result.current.keepMine();
    });
    expect(save).toHaveBeenCalledWith('我的外貌', '别处改的外貌');
    await act(async () => {
      hook.rerender({ s: '我的外貌' });
      held.calls[0].resolve();
      expect(await kept).toBe(true);
    });
    expect(hook.result.current.conflict).toBeNull();
    expect(hook.result.current.dirty).toBe(false);

    act(() => hook.result.current.change('我的外貌，又改'));
    hook.rerender({ s: '第三处的外貌' });
    await act(async () => void (await hook.result.current.commit()));
    expect(hook.result.current.conflict).toEqual({ theirs: '第三处的外貌' });
    await act(async () => void (await hook.result.current.takeTheirs()));
    expect(save).toHaveBeenCalledTimes(1);
    expect(hook.result.current.conflict).toBeNull();
    expect(hook.result.current.value).toBe('第三处的外貌');
  });

  it('a change that arrives while the save runs is shown as a conflict, not buried under the save', async () => {
    const { hook, save, held } = setup('旧外貌');
    act(() => hook.result.current.change('我的外貌'));
    let pending!: Promise<boolean>;
    act(() => {
      pending = hook.result.current.commit();
    });
    hook.rerender({ s: '别处改的外貌' }); // an event reload while our request is out
    await act(async () => {
      hook.rerender({ s: '我的外貌' }); // ours landed last
      held.calls[0].resolve();
      expect(await pending).toBe(false);
    });
    expect(hook.result.current.conflict).toEqual({ theirs: '别处改的外貌' });
    expect(hook.result.current.value).toBe('我的外貌');
    // leaving the field again is no answer
    await act(async () => expect(await hook.result.current.commit()).toBe(false));
    expect(hook.result.current.conflict).toEqual({ theirs: '别处改的外貌' });
    expect(save).toHaveBeenCalledTimes(1);
    // taking theirs puts the other text back, since ours replaced it
    let taken!: Promise<boolean>;
    act(() => {
      taken = hook.result.current.takeTheirs();
    });
    expect(save).toHaveBeenLastCalledWith('别处改的外貌', '我的外貌');
    await act(async () => {
      hook.rerender({ s: '别处改的外貌' });
      held.calls[1].resolve();
      expect(await taken).toBe(true);
    });
    expect(hook.result.current.value).toBe('别处改的外貌');
    expect(hook.result.current.conflict).toBeNull();
  });

  it('a change that lands after the save and before its reload shows as a conflict too', async () => {
    const { hook, held } = setup('旧外貌');
    act(() => hook.result.current.change('我的外貌'));
    let pending!: Promise<boolean>;
    act(() => {
      pending = hook.result.current.commit();
    });
    await act(async () => {
      held.calls[0].resolve(); // saved; the page has not reloaded yet
      await pending;
    });
    expect(hook.result.current.conflict).toBeNull();
    hook.rerender({ s: '别处改的外貌' }); // the reload shows another window's later save
    expect(hook.result.current.conflict).toEqual({ theirs: '别处改的外貌' });
    expect(hook.result.current.value).toBe('我的外貌');
  });

  it('reads a record no event announces afresh before saving', async () => {
    const held = holdCalls<void>();
    const save = vi.fn((text: string) => held.fn(text));
    let fresh = '旧外貌';
    const refresh = vi.fn(async () => fresh);
    const hook = renderHook(({ s }) => useEditBuffer(s, save, { normalize: (t) => t.trim(), refresh }), {
      initialProps: { s: '旧外貌' },
    });
    act(() => hook.result.current.change('我的外貌'));
    fresh = '别处改的外貌';
    await act(async () => void (await hook.result.current.commit()));
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(save).not.toHaveBeenCalled();
    expect(hook.result.current.conflict).toEqual({ theirs: '别处改的外貌' });
  });

  it('an edit begun before the record arrived starts from the record, not from nothing', async () => {
    const save = vi.fn(async () => {});
    const hook = renderHook(({ s }: { s: string | undefined }) => useEditBuffer(s, save), {
      initialProps: { s: undefined as string | undefined },
    });
    act(() => hook.result.current.change('/data/新目录'));
    hook.rerender({ s: '/data/缓存' }); // the first, slow load
    expect(hook.result.current.value).toBe('/data/新目录');
    await act(async () => void (await hook.result.current.commit()));
    expect(save).toHaveBeenCalledWith('/data/新目录', '/data/缓存');
    expect(hook.result.current.conflict).toBeNull();
  });

  it('takes a save reply, or the stored form of what was sent, as its own value', async () => {
    const save = vi.fn(async (t: string) => (t === '2.5' ? undefined : '/abs/dir'));
    const hook = renderHook(({ s }) => useEditBuffer(s, save, { asStored: (t) => String(Math.round(Number(t))) }), {
      initialProps: { s: '5' },
    });
    act(() => hook.result.current.change('2.5'));
    await act(async () => void (await hook.result.current.commit()));
    hook.rerender({ s: '3' });
    expect(hook.result.current.conflict).toBeNull();
    act(() => hook.result.current.change(' dir '));
    await act(async () => void (await hook.result.current.commit()));
    hook.rerender({ s: '/abs/dir' });
    expect(hook.result.current.conflict).toBeNull();
    expect(hook.result.current.value).toBe('/abs/dir');
  });
  it('a reply the page shows before the save settles is its own, even when the back end reformatted it', async () => {
    const held = holdCalls<string>();
    const hook = renderHook(({ s }) => useEditBuffer(s, held.fn), { initialProps: { s: '/w/cache' } });
    act(() => hook.result.current.change(' /x '));
    let pending!: Promise<boolean>;
    act(() => {
      pending = hook.result.current.commit();
    });
    await act(async () => {
      hook.rerender({ s: '/x' }); // the page puts the reply in place, then the save settles
      held.calls[0].resolve('/x');
      expect(await pending).toBe(true);
    });
    expect(hook.result.current.conflict).toBeNull();
    expect(hook.result.current.value).toBe('/x');
  });

  it('sends the value the edit began from; a save refused over a change not seen yet shows it, and builds on it', async () => {
    const held = holdCalls<SaveConflict | void>();
    const save = vi.fn((text: string, base: string | null) => held.fn(text, base));
    const hook = renderHook(({ s }) => useEditBuffer(s, save, { normalize: (t) => t.trim() }), { initialProps: { s: ' 旧台词 ' } });
    act(() => hook.result.current.change('我的台词'));
    let pending!: Promise<boolean>;
    act(() => {
      pending = hook.result.current.commit();
    });
    expect(save).toHaveBeenLastCalledWith('我的台词', '旧台词');
    // Another window changed it; the page's reload of it is still out.
    await act(async () => {
      held.calls[0].resolve(new SaveConflict('别处的台词'));
      expect(await pending).toBe(false);
    });
    expect(hook.result.current.conflict).toEqual({ theirs: '别处的台词' });
    expect(hook.result.current.value).toBe('我的台词');
    expect(hook.result.current.dirty).toBe(true);
    // Leaving again is no answer.
    await act(async () => expect(await hook.result.current.commit()).toBe(false));
    expect(save).toHaveBeenCalledTimes(1);

    // "Keep mine" saves over theirs, which the page has still not reloaded.
    let kept!: Promise<boolean>;
    act(() => {
      kept = hook.result.current.keepMine();
    });
    expect(save).toHaveBeenLastCalledWith('我的台词', '别处的台词');
    await act(async () => {
      hook.rerender({ s: '别处的台词' }); // the held reload lands while the save is out
      hook.rerender({ s: '我的台词' });
      held.calls[1].resolve();
      expect(await kept).toBe(true);
    });
    expect(hook.result.current.conflict).toBeNull();
    expect(hook.result.current.value).toBe('我的台词');
  });

  it('"take theirs" after a refused save sends nothing: theirs is what is stored', async () => {
    const save = vi.fn(async (_text: string, _base: string | null) => new SaveConflict('别处的台词'));
    const hook = renderHook(({ s }) => useEditBuffer(s, save), { initialProps: { s: '旧台词' } });
    act(() => hook.result.current.change('我的台词'));
    await act(async () => void (await hook.result.current.commit()));
    expect(hook.result.current.conflict).toEqual({ theirs: '别处的台词' });
    await act(async () => expect(await hook.result.current.takeTheirs()).toBe(true));
    expect(save).toHaveBeenCalledTimes(1);
    expect(hook.result.current.conflict).toBeNull();
    expect(hook.result.current.dirty).toBe(false);
    hook.rerender({ s: '别处的台词' }); // the reload brings it
    expect(hook.result.current.value).toBe('别处的台词');
  });
});
