import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Batch } from '@/lib/types';

type BatchesModule = typeof import('./batches');
let loadAllBatches: BatchesModule['loadAllBatches'];
let replaceTask: BatchesModule['replaceTask'];

const api = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api }));

const task = (i: number) => ({ id: `t${i}`, name: `任务 ${i}`, status: 'draft' }) as Batch;
/** Newest first, like the back end. */
const tasks = (n: number) => Array.from({ length: n }, (_, i) => task(n - i));
const ids = (list: { id: string }[]) => list.map((t) => t.id);

/** A back end that pages `store()` as the stand-in does, by `page` or by `offset`. */
function pagingServer(store: () => Batch[]) {
  return async (path: string) => {
    const q = new URLSearchParams(path.split('?')[1]);
    const size = Number(q.get('pageSize'));
    const from = q.has('offset') ? Number(q.get('offset')) : (Number(q.get('page') ?? 1) - 1) * size;
    return store().slice(from, from + size);
  };
}

/** Requests of one read, grouped by the round they were sent together in. */
function countRounds(serve: (path: string) => Promise<Batch[]>) {
  let inFlight = 0;
  const rounds: number[] = [];
  api.get.mockImplementation(async (path: string) => {
    if (inFlight++ === 0) rounds.push(0);
    rounds[rounds.length - 1]++;
    await Promise.resolve();
    inFlight--;
    return serve(path);
  });
  return rounds;
}

/**
 * A back end whose list changes once, by `change`, right after it has answered request
 * number `after` (from 1) of the read; the requests sent before the change was made
 * are answered from the list as it was.
 */
function changingServer(initial: Batch[], after: number, change: (list: Batch[]) => Batch[]) {
  let store = initial;
  let served = 0;
  const serve = pagingServer(() => store);
  api.get.mockImplementation(async (path: string) => {
    const reply = await serve(path);
    if (++served === after) store = change(store);
    return reply;
  });
  return () => store;
}

// The loader remembers the count of its last read: each test starts from a fresh one.
beforeEach(async () => {
  api.get.mockReset();
  vi.resetModules();
  ({ loadAllBatches, replaceTask } = await import('./batches'));
});

describe('loadAllBatches', () => {
  it.each([
    [0, 1],
    [99, 1],
    [100, 5],
    [130, 5],
    [500, 5],
    [2_100, 9],
    [5_000, 13],
  ])('reads all of %i tasks in %i requests, in the back end order', async (n, requests) => {
    const store = tasks(n);
    api.get.mockImplementation(pagingServer(() => store));
    expect(ids(await loadAllBatches())).toEqual(ids(store));
    expect(api.get).toHaveBeenCalledTimes(requests);
  });

  // The lists read only what their cards show: a back end that knows the card form leaves
  // out every task's script and settings.
  it('asks for the card of each task in every request of a read', async () => {
    const store = tasks(1_200);
    api.get.mockImplementation(pagingServer(() => store));
    await loadAllBatches();
    const paths = api.get.mock.calls.map(([path]) => String(path));
    expect(paths.length).toBeGreaterThan(1);
    for (const path of paths) expect(new URLSearchParams(path.split('?')[1]).get('view'), path).toBe('card');
  });

  // Whatever changes between two requests of a read, it ends equal to the back end's list.
  it.each<[string, number, number, (list: Batch[]) => Batch[]]>([
    ['the newest deleted after the first page', 150, 1, (l) => l.slice(1)],
    ['a task made after the first page', 150, 1, (l) => [task(1_000), ...l]],
    ['the last task of the first page deleted', 150, 1, (l) => l.filter((_, i) => i !== 99)],
    ['the first task of the second page deleted', 150, 1, (l) => l.filter((_, i) => i !== 100)],
    ['the oldest deleted after the first page', 150, 1, (l) => l.slice(0, -1)],
    ['a task of the first page deleted in a list of 2,000', 2_000, 1, (l) => l.filter((_, i) => i !== 10)],
    ['a task of the third part deleted in a list of 2,000', 2_000, 1, (l) => l.filter((_, i) => i !== 1_000)],
    ['all deleted but the first page, after it', 150, 1, (l) => l.slice(0, 100)],
    ['the list cut to fifty after the first page', 150, 1, (l) => l.slice(0, 50)],
  ])('%s: the read ends equal to the back end', async (_, n, after, change) => {
    const stored = changingServer(tasks(n), after, change);
    expect(ids(await loadAllBatches())).toEqual(ids(stored()));
  });

  it('ends as the list before or after a change whose shifts cancel out (its events bring the page the rest)', async () => {
    const before = tasks(150);
    const stored = changingServer(before, 1, (l) => [task(1_000), ...l.filter((_, i) => i !== 40)]);
    expect([ids(before), ids(stored())]).toContainEqual(ids(await loadAllBatches()));
  });

  it('fails rather than pass off pages that never join as the whole list', async () => {
    // A back end that changes before every request, or one that ignores where a page starts.
    let store = tasks(300);
    const serve = pagingServer(() => store);
    api.get.mockImplementation(async (path: string) => {
      store = [task(store.length + 1_000), ...store];
      return serve(path);
    });
    await expect(loadAllBatches()).rejects.toThrow('任务列表');
    const calls = api.get.mock.calls.length;
    expect(calls).toBeLessThan(40);

    api.get.mockReset();
    api.get.mockImplementation(async () => tasks(300).slice(0, 100));
    await expect(loadAllBatches()).rejects.toThrow('任务列表');
  });

  it('hands the first page over before the rest has come', async () => {
    let releaseRest!: () => void;
    const rest = new Promise<void>((r) => (releaseRest = r));
    const store = tasks(700);
    const serve = pagingServer(() => store);
    api.get.mockImplementation(async (path: string) => {
      if (!path.includes('offset=0')) await rest;
      return serve(path);
    });
    const first = vi.fn();
    const read = loadAllBatches(undefined, first);
    await vi.waitFor(() => expect(first).toHaveBeenCalledTimes(1));
    expect(ids(first.mock.calls[0][0])).toEqual(ids(store.slice(0, 100)));
    releaseRest();
    expect(await read).toHaveLength(700);
  });

  // The first page is asked for alone: parts sent with it would hold up its reply and the first card.
  it('asks, once the first page is in, for every part the last count fills, and still reads a list that grew or shrank', async () => {
    let store = tasks(5_000);
    const rounds = countRounds(pagingServer(() => store));
    await loadAllBatches();
    expect(rounds).toEqual([1, 4, 4, 4]);
    rounds.length = 0;
    expect(ids(await loadAllBatches())).toEqual(ids(store));
    expect(rounds).toEqual([1, 10]);

    store = tasks(7_000);
    rounds.length = 0;
    expect(await loadAllBatches()).toHaveLength(7_000);
    expect(rounds).toEqual([1, 10, 4]);

    store = tasks(20);
    rounds.length = 0;
    expect(ids(await loadAllBatches())).toEqual(ids(store));
    rounds.length = 0;
    await loadAllBatches();
    expect(rounds).toEqual([1]);
  });

  it('keeps the count of the last whole read when a read fails', async () => {
    const store = tasks(1_200);
    const serve = pagingServer(() => store);
    let failing = false;
    const rounds = countRounds(async (path) => {
      if (failing && !path.includes('offset=0')) throw new Error('无法连接本地后台服务');
      return serve(path);
    });
    await loadAllBatches();
    failing = true;
    await expect(loadAllBatches()).rejects.toThrow('无法连接本地后台服务');
    failing = false;
    rounds.length = 0;
    await loadAllBatches();
    expect(rounds).toEqual([1, 3]);
  });

  it('fails as a whole when a later part fails, and stops its requests when the caller aborts', async () => {
    const store = tasks(250);
    const serve = pagingServer(() => store);
    api.get.mockImplementation(async (path: string) => {
      if (!path.includes('offset=0')) throw new Error('无法连接本地后台服务');
      return serve(path);
    });
    await expect(loadAllBatches()).rejects.toThrow('无法连接本地后台服务');

    api.get.mockReset();
    const signals: AbortSignal[] = [];
    api.get.mockImplementation(
      (_path: string, signal: AbortSignal) =>
        new Promise((_, reject) => {
          signals.push(signal);
          signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        }),
    );
    const caller = new AbortController();
    const read = loadAllBatches(caller.signal);
    caller.abort();
    await expect(read).rejects.toThrow('aborted');
    expect(signals.length).toBeGreaterThan(0);
    expect(signals.every((s) => s.aborted)).toBe(true);
  });
});

describe('replaceTask', () => {
  it('puts the task in place of its namesake, and leaves a list without it as it was', () => {
    const list = tasks(3);
    const changed = { ...task(2), name: '改了' };
    expect(replaceTask(list, changed).map((t) => t.name)).toEqual(['任务 3', '改了', '任务 1']);
    expect(replaceTask(list, task(9))).toBe(list);
  });
});
