import { describe, expect, it } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { holdCalls } from '@/test/held';
import { useLatest } from './useLatest';

type Reply = string[];

function setup(initialKey: string | null = 'a') {
  const held = holdCalls<Reply>();
  const hook = renderHook(({ k }) => useLatest<Reply>(k, (signal, key) => held.fn(signal, key)), {
    initialProps: { k: initialKey },
  });
  const signalOf = (i: number) => held.calls[i].args[0] as AbortSignal;
  return { held, hook, signalOf };
}

describe('useLatest', () => {
  it('keeps the newest reply when an older one arrives after it', async () => {
    const { held, hook } = setup();
    await act(async () => held.calls[0].resolve(['first']));
    expect(hook.result.current.data).toEqual(['first']);

    let older!: Promise<Reply | undefined>;
    let newer!: Promise<Reply | undefined>;
    act(() => {
      older = hook.result.current.reload();
      newer = hook.result.current.reload();
    });
    expect(held.calls).toHaveLength(3);
    await act(async () => {
      held.calls[2].resolve(['newer']);
      expect(await newer).toEqual(['newer']);
    });
    expect(hook.result.current.data).toEqual(['newer']);
    await act(async () => {
      held.calls[1].resolve(['older']);
      expect(await older).toBeUndefined(); // dropped
    });
    expect(hook.result.current.data).toEqual(['newer']);
    expect(hook.result.current.loading).toBe(false);
  });

  it('drops every reply sent for a key once the key changed, and aborts it', async () => {
    const { held, hook, signalOf } = setup('task-a');
    await act(async () => held.calls[0].resolve(['a1']));
    act(() => void hook.result.current.reload());
    hook.rerender({ k: 'task-b' });
    // Nothing of task a shows for task b, not even before b's reply.
    expect(hook.result.current.data).toBeUndefined();
    expect(signalOf(1).aborted).toBe(true);
    await act(async () => held.calls[1].resolve(['a2']));
    expect(hook.result.current.data).toBeUndefined();

    const forB = held.calls.findIndex((c) => c.args[1] === 'task-b');
    expect(forB).toBeGreaterThan(1);
    await act(async () => held.calls[forB].resolve(['b1']));
    expect(hook.result.current.data).toEqual(['b1']);
  });

  it('loads a new key at once, while the request of the key before has not settled', async () => {
    const { held, hook, signalOf } = setup('a');
    hook.rerender({ k: 'b' });
    hook.rerender({ k: 'c' });
    expect(held.calls.map((c) => c.args[1])).toEqual(['a', 'b', 'c']);
    expect([0, 1, 2].map((i) => signalOf(i).aborted)).toEqual([true, true, false]);
    await act(async () => held.calls[2].resolve(['c1']));
    expect(hook.result.current).toMatchObject({ data: ['c1'], loading: true });
    await act(async () => {
      held.calls[0].resolve(['a1']);
      held.calls[1].resolve(['b1']);
    });
    expect(hook.result.current).toMatchObject({ data: ['c1'], loading: false });
  });

  it('turns a burst of reload requests into one more load after the running one', async () => {
    const { held, hook } = setup();
    await act(async () => held.calls[0].resolve(['x']));
    act(() => {
      for (let i = 0; i < 18; i++) hook.result.current.reloadSoon();
    });
    expect(held.calls).toHaveLength(2);
    await act(async () => held.calls[1].resolve(['y']));
    expect(held.calls).toHaveLength(3);
    await act(async () => held.calls[2].resolve(['z']));
    expect(held.calls).toHaveLength(3);
    expect(hook.result.current.data).toEqual(['z']);
  });

  it('drops a reply to a request sent before a local change, then loads again', async () => {
    const { held, hook, signalOf } = setup();
    await act(async () => held.calls[0].resolve(['a', 'b']));
    act(() => hook.result.current.reloadSoon()); // sent before the delete reached the server
    act(() => hook.result.current.mutate((list) => (list ?? []).filter((x) => x !== 'b')));
    expect(hook.result.current.data).toEqual(['a']);
    expect(signalOf(1).aborted).toBe(true);
    await act(async () => held.calls[1].resolve(['a', 'b']));
    expect(hook.result.current.data).toEqual(['a']);
    // The dropped reply is replaced by a fresh load.
    expect(held.calls).toHaveLength(3);
    await act(async () => held.calls[2].resolve(['a', 'c']));
    expect(hook.result.current.data).toEqual(['a', 'c']);
  });

  it('shows a failure until a later success, and never an older failure over a newer reply', async () => {
    const { held, hook } = setup();
    await act(async () => held.calls[0].reject(new Error('离线')));
    expect(hook.result.current.error).toBe('离线');
    expect(hook.result.current.data).toBeUndefined();

    act(() => {
      void hook.result.current.reload();
      void hook.result.current.reload();
    });
    await act(async () => held.calls[2].resolve(['ok']));
    expect(hook.result.current.error).toBeNull();
    await act(async () => held.calls[1].reject(new Error('旧的失败')));
    expect(hook.result.current.error).toBeNull();
    expect(hook.result.current.data).toEqual(['ok']);
  });

  it('loads nothing for a null key and drops replies after unmount', async () => {
    const { held, hook, signalOf } = setup(null);
    expect(held.calls).toHaveLength(0);
    hook.rerender({ k: 'a' });
    expect(held.calls).toHaveLength(1);
    let late!: Promise<Reply | undefined>;
    act(() => {
      late = hook.result.current.reload();
    });
    const shown = hook.result.current;
    hook.unmount();
    expect([signalOf(0).aborted, signalOf(1).aborted]).toEqual([true, true]);
    await act(async () => {
      held.calls[0].resolve(['late']);
      held.calls[1].resolve(['later']);
      expect(await late).toBeUndefined(); // dropped, not shown
    });
    expect(hook.result.current).toBe(shown);
    // Nothing starts once the page is gone.
    await act(async () => expect(await shown.reload()).toBeUndefined());
    expect(held.calls).toHaveLength(2);
  });

  it('a poll that fails shows nothing, and its reply clears a failure shown', async () => {
    const { held, hook } = setup();
    await act(async () => held.calls[0].reject(new Error('离线')));
    expect(hook.result.current.error).toBe('离线');
    let polled!: Promise<Reply | undefined>;
    act(() => {
      polled = hook.result.current.poll();
    });
    await act(async () => {
      held.calls[1].reject(new Error('又失败了'));
      expect(await polled).toBeUndefined();
    });
    expect(hook.result.current.error).toBe('离线');
    act(() => void hook.result.current.poll());
    await act(async () => held.calls[2].resolve(['ok']));
    expect(hook.result.current).toMatchObject({ data: ['ok'], error: null });
  });

  it("an action's reply for a key the page has left is dropped", async () => {
    const { held, hook } = setup('task-a');
    await act(async () => held.calls[0].resolve(['a1']));
    act(() => hook.result.current.mutate(['a2'], { key: 'task-a' }));
    expect(hook.result.current.data).toEqual(['a2']);
    hook.rerender({ k: 'task-b' });
    await act(async () => held.calls[1].resolve(['b1']));
    act(() => hook.result.current.mutate(['a3'], { key: 'task-a' }));
    expect(hook.result.current.data).toEqual(['b1']);
  });
});
