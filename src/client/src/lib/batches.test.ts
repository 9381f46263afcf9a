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

/** A back end that pages `store()` as the stand-in does. */
function pagingServer(store: () => Batch[]) {
  return async (path: string) => {
    const q = new URLSearchParams(path.split('?')[1]);
    const size = Number(q.get('pageSize'));
    const page = Number(q.get('page') ?? 1);
    return store().slice((page - 1) * size, page * size);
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
    [100, 9],
    [130, 9],
    [500, 9],
    [1_600, 17],
  ])('reads all of %i tasks in %i requests, in the back end order', async (n, requests) => {
    const store = tasks(n);
    api.get.mockImplementation(pagingServer(() => store));
    const all = await loadAllBatches();
    expect(all.map((t) => t.id)).toEqual(store.map((t) => t.id));
    expect(api.get).toHaveBeenCalledTimes(requests);
    expect(api.get.mock.calls.map((c) => c[0])).toEqual(
      Array.from({ length: requests }, (_, i) => `/batches?pageSize=100&page=${i + 1}`),
    );
  });

  it('counts a task made between two pages once', async () => {
    let store = tasks(150);
    const serve = pagingServer(() => store);
    api.get.mockImplementation(async (path: string) => {
      const page = await serve(path);
      if (path.endsWith('page=1')) store = [task(151), ...store];
      return page;
    });
    const all = await loadAllBatches();
    expect(all).toHaveLength(150);
    expect(new Set(all.map((t) => t.id)).size).toBe(150);
  });

  it('stops when the back end answers every page with the first one', async () => {
    const store = tasks(300);
    api.get.mockImplementation(async () => store.slice(0, 100));
    expect(await loadAllBatches()).toHaveLength(100);
    expect(api.get).toHaveBeenCalledTimes(9);
  });

  it('asks for the eight pages after a full first one together', async () => {
    const store = tasks(500);
    const rounds = countRounds(pagingServer(() => store));
    await loadAllBatches();
    expect(rounds).toEqual([1, 8]);
  });

  it('asks at once for every page the last read filled, and still reads a list that grew or shrank', async () => {
    let store = tasks(500);
    const rounds = countRounds(pagingServer(() => store));
    await loadAllBatches();
    rounds.length = 0;
    expect((await loadAllBatches()).map((t) => t.id)).toEqual(store.map((t) => t.id));
    expect(rounds).toEqual([6]);

    store = tasks(1_000);
    rounds.length = 0;
    expect(await loadAllBatches()).toHaveLength(1_000);
    expect(rounds).toEqual([6, 8]);

    store = tasks(20);
    rounds.length = 0;
    expect((await loadAllBatches()).map((t) => t.id)).toEqual(store.map((t) => t.id));
    expect(rounds).toEqual([8]);
    rounds.length = 0;
    await loadAllBatches();
    expect(rounds).toEqual([1]);
  });

  it('keeps the count of the last whole read when a read fails', async () => {
    const store = tasks(300);
    const serve = pagingServer(() => store);
    let failing = false;
    const rounds = countRounds(async (path) => {
      if (failing && path.endsWith('page=2')) throw new Error('无法连接本地后台服务');
      return serve(path);
    });
    await loadAllBatches();
    failing = true;
    await expect(loadAllBatches()).rejects.toThrow('无法连接本地后台服务');
    failing = false;
    rounds.length = 0;
    await loadAllBatches();
    expect(rounds).toEqual([4]);
  });

  it('fails as a whole when a later page fails, and passes the signal on', async () => {
    const store = tasks(250);
    const serve = pagingServer(() => store);
    api.get.mockImplementation(async (path: string) => {
      if (path.endsWith('page=2')) throw new Error('无法连接本地后台服务');
      return serve(path);
    });
    const signal = new AbortController().signal;
    await expect(loadAllBatches(signal)).rejects.toThrow('无法连接本地后台服务');
    expect(api.get.mock.calls.every((c) => c[1] === signal)).toBe(true);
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
