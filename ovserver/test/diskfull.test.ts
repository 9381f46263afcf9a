// The data folders on a small tmpfs of their own (a private mount namespace, as root), filled
// up while a batch runs: the batch ends failed with words about disk space, nothing is left
// half-written, writes say why they are refused, and once space is freed everything works
// again without a restart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import Database from 'better-sqlite3';
import { DISK_FULL, DISK_FULL_STOPPED, filesUnder, plannedBatch, runEnded } from './helpers/batch-runs.ts';
import { makeRoot, startServer, upload, waitFor, type TestServer } from './helpers/server.ts';
import { cannotMountTmpfs, onTmpfs } from './helpers/tmpfs.ts';

// Eight shots in one episode: the run is still going when the disk fills after the first.
const SCRIPT = ['第1集 满盘', '林夏：一。', '陈默：二。', '林夏：三。', '陈默：四。', '林夏：五。', '陈默：六。', '林夏：七。', '陈默：八。'].join('\n');

const skip = cannotMountTmpfs();

/** Writes into `file` until the file system refuses; answers the bytes written. */
function fill(file: string): number {
  const fd = fs.openSync(file, 'a');
  let written = 0;
  try {
    for (const size of [1024 * 1024, 4096, 512]) {
      const chunk = Buffer.alloc(size);
      for (;;) {
        try {
          written += fs.writeSync(fd, chunk);
        } catch (e) {
          if ((e as NodeJS.ErrnoException).code !== 'ENOSPC') throw e;
          break;
        }
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return written;
}

describe('disk full while a batch runs', { skip }, () => {
  let root: string;
  let s: TestServer;
  /** The tmpfs as the test sees it: through the server's own view of the file system. */
  let disk: string;

  before(async () => {
    root = makeRoot();
    const mountPoint = path.join(root, 'disk');
    fs.mkdirSync(mountPoint);
    s = await startServer({
      root,
      speed: 2,
      env: { DB_PATH: path.join(mountPoint, 'data', 'app.db'), WORKSPACE_DIR: path.join(mountPoint, 'workspace') },
      wrap: onTmpfs(mountPoint, '16m'),
    });
    disk = path.join(`/proc/${s.proc.pid}/root`, mountPoint);
  });
  after(async () => {
    await s?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  const batch = async (id: string) => (await s.api('GET', `/api/batches/${id}`)).body!.data;
  /**
   * The batch as written in the database. SQLite follows links to the file, which would lead
   * out of the server's view of the file system: it reads a copy.
   */
  const stored = (id: string) => {
    const copy = fs.mkdtempSync(path.join(root, 'db-'));
    for (const name of ['app.db', 'app.db-wal']) {
      const from = path.join(disk, 'data', name);
      if (fs.existsSync(from)) fs.copyFileSync(from, path.join(copy, name));
    }
    const db = new Database(path.join(copy, 'app.db'), { fileMustExist: true });
    try {
      const row = db.prepare('SELECT doc FROM batches WHERE id = ?').get(id) as { doc: string };
      const jobs = db.prepare('SELECT doc FROM jobs WHERE batch_id = ?').all(id) as { doc: string }[];
      return { ...JSON.parse(row.doc), jobs: jobs.map((j) => JSON.parse(j.doc)) };
    } finally {
      db.close();
      fs.rmSync(copy, { recursive: true, force: true });
    }
  };

  test('the batch fails with the disk-space words, leaves no stray file, and runs again once space is freed', async () => {
    const b = await plannedBatch(s, { name: '满盘', scriptText: SCRIPT });
    assert.equal((await s.api('POST', `/api/batches/${b.id}/start`, {})).body!.code, 0);
    await waitFor(async () => (await batch(b.id)).stats.succeededClips >= 1, 'a first shot made');

    const filler = path.join(disk, 'filler');
    assert.ok(fill(filler) > 0);
    const failed = await runEnded(s, b.id, 'the run to stop');
    assert.equal(failed.status, 'failed');
    assert.equal(failed.error.message, DISK_FULL_STOPPED);
    assert.ok(failed.jobs.every((j: any) => j.status !== 'running'));
    assert.ok(failed.jobs[0].clips.every((c: any) => c.status !== 'image_pending' && c.status !== 'motion_pending'));

    // Still full (the removed pieces gave a little back: fill that too): writes say why.
    fill(filler);
    const png = fs.readFileSync(path.join(import.meta.dirname, '..', 'assets', 'placeholder.png'));
    const refused = await upload(s, '/api/assets/upload?type=scene&name=满', { name: 'x.png', type: 'image/png', bytes: png });
    assert.equal(refused.status, 507);
    assert.deepEqual([refused.body!.code, refused.body!.message], [507, DISK_FULL]);
    assert.equal((await batch(b.id)).status, 'failed', 'still answered failed while the disk is full');

    // Every media file left is one a stored record points to, and none is empty or cut off.
    const recorded = new Set<string>();
    for (const j of failed.jobs) {
      for (const c of j.clips) for (const k of ['image', 'video', 'lastFrame', 'audio']) if (c[k]?.path) recorded.add(c[k].path);
      for (const k of ['output', 'poster']) if (j[k]?.path) recorded.add(j[k].path);
    }
    const workspace = path.join(disk, 'workspace');
    for (const under of filesUnder(path.join(workspace, 'batches'))) {
      const file = path.join(workspace, 'batches', under);
      const rel = path.relative(workspace, file).split(path.sep).join('/');
      assert.ok(recorded.has(rel), `no record points to ${rel}`);
      assert.ok(fs.statSync(file).size > 0, `${rel} is empty`);
    }
    assert.deepEqual(filesUnder(path.join(workspace, 'tmp', 'uploads')), [], 'the refused upload left nothing');

    // Space freed: the failure is written, and the batch runs to its end without a restart.
    fs.rmSync(filler);
    await waitFor(async () => stored(b.id).status === 'failed', 'the failure written');
    assert.equal(stored(b.id).error.message, DISK_FULL_STOPPED);
    assert.ok(stored(b.id).jobs.every((j: any) => j.status !== 'running'));
    assert.equal((await s.api('POST', `/api/batches/${b.id}/start`, {})).body!.code, 0);
    const done = await runEnded(s, b.id, 'the second run to end');
    assert.equal(done.status, 'succeeded', JSON.stringify(done.error));
    assert.equal((await upload(s, '/api/assets/upload?type=scene&name=满', { name: 'x.png', type: 'image/png', bytes: png })).body!.code, 0);
  });
});
