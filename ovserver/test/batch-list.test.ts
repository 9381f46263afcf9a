import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';

// The task list pages through GET /api/batches until a short page: every page must hold
// the next entries, newest first, and the last page must be short.

describe('batch list pages', () => {
  let s: InProcessServer;
  const names: string[] = [];
  before(async () => {
    s = await startInProcess();
    for (let i = 1; i <= 230; i++) {
      const name = `任务 ${i}`;
      assert.equal((await s.api('POST', '/api/batches', { name })).body!.code, 0);
      names.unshift(name); // newest first
    }
  });
  after(() => s.stop());

  const list = async (query: string) => {
    const reply = await s.api('GET', `/api/batches${query}`);
    assert.equal(reply.body!.code, 0, reply.body!.message);
    return (reply.body!.data as { name: string }[]).map((b) => b.name);
  };

  test('pages of a size hold the next entries; the last is short and the one after it empty', async () => {
    const cases: Array<[string, string[]]> = [
      ['?pageSize=100', names.slice(0, 100)],
      ['?pageSize=100&page=1', names.slice(0, 100)],
      ['?pageSize=100&page=2', names.slice(100, 200)],
      ['?pageSize=100&page=3', names.slice(200)],
      ['?pageSize=100&page=4', []],
      ['?pageSize=7&page=5', names.slice(28, 35)],
      ['', names],
      ['?page=2', []],
      // From an entry rather than a page: the list's readers overlap pages by one to see them join.
      ['?pageSize=101&offset=99', names.slice(99, 200)],
      ['?pageSize=5&offset=0', names.slice(0, 5)],
      ['?pageSize=10&offset=225', names.slice(225)],
      ['?pageSize=10&offset=230', []],
      ['?offset=220', names.slice(220)],
    ];
    for (const [query, expected] of cases) assert.deepEqual(await list(query), expected, query);
  });

  test('each entry is the task as read alone, without its episodes, in a JSON reply', async () => {
    const reply = await s.api('GET', '/api/batches?pageSize=3&page=2');
    assert.match(String(reply.headers['content-type']), /^application\/json/);
    assert.equal(reply.body!.message, 'ok');
    const entries = reply.body!.data as { id: string }[];
    assert.equal(entries.length, 3);
    for (const entry of entries) {
      const { jobs: _jobs, ...alone } = (await s.api('GET', `/api/batches/${entry.id}`)).body!.data as { jobs: unknown };
      assert.deepEqual(entry, alone);
    }
  });

  test('a page that is not a whole number from 1, or an offset that is not one from 0, is refused', async () => {
    const queries = ['page=0', 'page=-1', 'page=1.5', 'page=x', 'offset=-1', 'offset=1.5', 'offset=x', 'offset=', 'offset=5&page=2'];
    for (const query of queries) {
      const reply = await s.api('GET', `/api/batches?pageSize=10&${query}`);
      assert.equal(reply.status, 400, query);
      assert.notEqual(reply.body!.code, 0, query);
    }
  });
});

// The lists ask for what their cards read (`view=card`): a task's name, status, times, error,
// counts, size and the names and bindings of its asset needs, never its script. Paging
// is the same as for whole entries; a request without `view` keeps whole entries.
describe('card entries of the batch list', () => {
  let s: InProcessServer;
  const ids: string[] = [];
  type Entry = Record<string, any>;
  before(async () => {
    s = await startInProcess();
    for (let i = 1; i <= 6; i++) {
      const body = { name: `任务 ${i}`, topic: `题目 ${i}`, scriptText: '很长的剧本'.repeat(200), defaults: { aspectRatio: '16:9' } };
      ids.unshift((await s.api('POST', '/api/batches', body)).body!.data.id);
    }
    const plan = {
      needs: { character: [{ name: '张三', desc: '主角', shots: [1, 2] }], scene: [{ name: '店', desc: '小店', shots: [3] }] },
      cast: { 张三: 'card_1' },
      bound: { 店: [] },
    };
    assert.equal((await s.api('PATCH', `/api/batches/${ids[1]}/asset-plan`, plan)).status, 200);
    // An ended task, as a run leaves it.
    const { db } = s.server.ctx;
    const row = db.prepare('SELECT doc FROM batches WHERE id = ?').get(ids[2]) as { doc: string };
    const ended = { ...JSON.parse(row.doc), status: 'failed', finishedAt: '2026-01-02T03:04:05.000Z', error: { message: '出片失败' } };
    db.prepare('UPDATE batches SET doc = ? WHERE id = ?').run(JSON.stringify(ended), ids[2]);
  });
  after(() => s.stop());

  const entries = async (query: string): Promise<Entry[]> => {
    const reply = await s.api('GET', `/api/batches${query}`);
    assert.equal(reply.body!.code, 0, reply.body!.message);
    return reply.body!.data as Entry[];
  };

  test('each card holds what the lists read of the whole entry, and nothing else', async () => {
    const whole = await entries('');
    const cards = await entries('?view=card');
    assert.deepEqual(
      cards.map((c) => c.id),
      ids,
    );
    for (const [i, card] of cards.entries()) {
      const w = whole[i];
      const expected: Entry = {
        id: w.id,
        name: w.name,
        status: w.status,
        createdAt: w.createdAt,
        finishedAt: w.finishedAt,
        error: w.error,
        stats: w.stats,
        defaults: { resolution: { width: 1280, height: 720 }, aspectRatio: '16:9' },
        assetPlan: i === 1 ? { needs: { character: [{ name: '张三' }], scene: [{ name: '店' }] }, cast: { 张三: 'card_1' }, bound: { 店: [] } } : null,
      };
      assert.deepEqual(card, expected, w.name);
    }
    assert.equal(cards[2].error.message, '出片失败');
  });

  test('cards page like whole entries', async () => {
    const cases: Array<[string, string[]]> = [
      ['?view=card&pageSize=2', ids.slice(0, 2)],
      ['?view=card&pageSize=2&page=3', ids.slice(4)],
      ['?pageSize=3&offset=2&view=card', ids.slice(2, 5)],
      ['?view=card&offset=5', ids.slice(5)],
      ['?view=card&pageSize=2&offset=6', []],
    ];
    for (const [query, expected] of cases) {
      assert.deepEqual(
        (await entries(query)).map((c) => c.id),
        expected,
        query,
      );
    }
  });

  test('a view other than card is refused', async () => {
    for (const query of ['view=', 'view=full', 'view=Card', 'view=card&view=card']) {
      const reply = await s.api('GET', `/api/batches?pageSize=10&${query}`);
      assert.equal(reply.status, 400, query);
    }
  });
});

// Clear-all deletes what the user confirmed: the ids the page listed. A task made since
// is kept and counted in the reply; a request that names nothing deletes every task.
describe('clearing the task list', () => {
  let s: InProcessServer;
  before(async () => {
    s = await startInProcess();
  });
  after(() => s.stop());

  const make = async (n: number) => {
    const ids: string[] = [];
    for (let i = 0; i < n; i++) ids.push((await s.api('POST', '/api/batches', { name: `任务 ${i}` })).body!.data.id);
    return ids;
  };
  const stored = async () => ((await s.api('GET', '/api/batches')).body!.data as { id: string }[]).map((b) => b.id);

  test('with ids, only those go; one made since and one deleted meanwhile are told apart', async () => {
    const listed = await make(3);
    const since = await make(1);
    assert.equal((await s.api('DELETE', `/api/batches/${listed[0]}`)).status, 204);
    const reply = await s.api('DELETE', '/api/batches', { ids: listed });
    assert.deepEqual(reply.body!.data, { deleted: 2, kept: 1 });
    assert.deepEqual(await stored(), since);
  });

  test('without ids, every task goes, as before', async () => {
    await make(2);
    for (const body of [undefined, {}]) {
      await make(1);
      const reply = await s.api('DELETE', '/api/batches', body);
      assert.equal(reply.body!.code, 0);
      assert.equal(reply.body!.data.kept, 0);
      assert.deepEqual(await stored(), []);
    }
  });

  test('ids that are not a list of task ids are refused and delete nothing', async () => {
    const ids = await make(1);
    for (const bad of [{ ids: 'all' }, { ids: [1] }, { ids: null }, { ids: [ids[0], {}] }]) {
      const reply = await s.api('DELETE', '/api/batches', bad);
      assert.equal(reply.status, 400, JSON.stringify(bad));
    }
    assert.deepEqual(await stored(), ids);
  });
});
