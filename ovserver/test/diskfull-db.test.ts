import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import type Database from 'better-sqlite3';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';
import { DISK_FULL, DISK_FULL_STOPPED, gatedFfmpeg, gatedRenders, plannedBatch, runEnded } from './helpers/batch-runs.ts';
import { makeRoot, waitFor } from './helpers/server.ts';

// The database refusing every write for want of space, exactly when the test says so (the
// real full disk of diskfull.test.ts frees a little when half-written files are removed, so
// there the end of a batch may or may not find room). A render is held at a gate meanwhile.

const SCRIPT = ['第1集 满库', '林夏：你终于回来了。', '陈默：我答应过你。', '雨停了，街灯亮起。'].join('\n');

/** Wraps the server's database so that, while `full` is set, every write fails like SQLite on a full disk. */
function fillableDatabase(real: Database.Database): { db: Database.Database; setFull(on: boolean): void } {
  let full = false;
  const refuse = () => {
    throw Object.assign(new Error('database or disk is full'), { code: 'SQLITE_FULL' });
  };
  const bound = (target: object, key: PropertyKey) => {
    const v = Reflect.get(target, key);
    return typeof v === 'function' ? v.bind(target) : v;
  };
  const db = new Proxy(real, {
    get(target, key) {
      if (key !== 'prepare') return bound(target, key);
      return (sql: string) => {
        const statement = real.prepare(sql);
        if (!/^\s*(INSERT|UPDATE|DELETE)/i.test(sql)) return statement;
        return new Proxy(statement, { get: (s, k) => (k === 'run' && full ? refuse : bound(s, k)) });
      };
    },
  });
  return { db, setFull: (on) => (full = on) };
}

describe('the database full while a batch runs', () => {
  let s: InProcessServer;
  let gate: string;
  let real: Database.Database;
  let setFull: (on: boolean) => void;

  before(async () => {
    gate = makeRoot();
    s = await startInProcess({ speed: 50, ffmpegPath: gatedFfmpeg(gate) });
    real = s.server.ctx.db;
    const fillable = fillableDatabase(real);
    s.server.ctx.db = fillable.db;
    setFull = fillable.setFull;
  });
  after(async () => {
    fs.writeFileSync(path.join(gate, 'open'), '');
    await s.stop();
    fs.rmSync(gate, { recursive: true, force: true });
  });

  const storedStatus = (id: string) => (JSON.parse((real.prepare('SELECT doc FROM batches WHERE id = ?').get(id) as { doc: string }).doc)).status;

  test('the end of the run is answered from memory until it can be written; writes answer 507', async () => {
    const b = await plannedBatch(s, { name: '满库', scriptText: SCRIPT });
    assert.equal((await s.api('POST', `/api/batches/${b.id}/start`, {})).body!.code, 0);
    await waitFor(async () => gatedRenders(gate) > 0, 'a render under way');

    setFull(true);
    fs.writeFileSync(path.join(gate, 'open'), '');
    const failed = await runEnded(s, b.id, 'the run to stop');
    assert.equal(failed.status, 'failed');
    assert.equal(failed.error.message, DISK_FULL_STOPPED);
    assert.deepEqual(failed.jobs.map((j: any) => [j.status, j.error.code]), [['failed', 'DISK_FULL']]);
    assert.deepEqual(
      failed.jobs[0].clips.filter((c: any) => c.status === 'failed').map((c: any) => c.error.message),
      [DISK_FULL_STOPPED],
      'the shot that was being made',
    );
    for (const list of ['/api/batches', '/api/batches?pageSize=100&page=1']) {
      const entry = (await s.api('GET', list)).body!.data.find((x: any) => x.id === b.id);
      assert.deepEqual([entry.status, entry.error.message], ['failed', DISK_FULL_STOPPED], list);
    }
    assert.equal(storedStatus(b.id), 'running', 'nothing could be written');

    for (const [method, url, body] of [
      ['POST', '/api/batches', { name: '新任务' }],
      ['POST', `/api/batches/${b.id}/start`, {}],
      ['PATCH', `/api/batches/${b.id}`, { name: '改名' }],
    ] as const) {
      const r = await s.api(method, url, body);
      assert.deepEqual([r.status, r.body!.code, r.body!.message], [507, 507, DISK_FULL], `${method} ${url}`);
    }

    setFull(false);
    await waitFor(async () => storedStatus(b.id) === 'failed', 'the end written once there is room');
    assert.equal((await s.api('POST', `/api/batches/${b.id}/start`, {})).body!.code, 0);
    const done = await runEnded(s, b.id, 'the second run to end');
    assert.equal(done.status, 'succeeded', JSON.stringify(done.error));
  });
});
