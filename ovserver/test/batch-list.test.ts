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

  test('a page that is not a whole number from 1 is refused', async () => {
    for (const page of ['0', '-1', '1.5', 'x']) {
      const reply = await s.api('GET', `/api/batches?pageSize=10&page=${page}`);
      assert.notEqual(reply.body!.code, 0, `page=${page}`);
    }
  });
});
