// The disk that holds the data is full when the server starts: it ends with a fatal line
// that carries the system's code for it (ENOSPC), which the shell turns into words about
// disk space, whether SQLite calls it a full database or only a disk I/O error.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { makeRoot, startServer } from './helpers/server.ts';
import { cannotMountTmpfs, onTmpfs } from './helpers/tmpfs.ts';

// Fills the tmpfs to the last byte (dd ends when the file system refuses).
const FILL = 'dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null; true';

describe('a full disk at start-up', { skip: cannotMountTmpfs() }, () => {
  test('ends the start with ENOSPC in its fatal line, with or without data from an earlier run', async () => {
    const root = makeRoot();
    try {
      // Data from an earlier run, copied onto the disk before it is filled.
      const earlier = await startServer({ root: path.join(root, 'earlier') });
      assert.equal((await earlier.api('POST', '/api/batches', { name: '上次的' })).status, 200);
      await earlier.stop();
      const seed = path.dirname(earlier.dbPath);
      assert.ok(fs.existsSync(earlier.dbPath));

      const cases = [
        { name: 'no data yet', prepare: FILL },
        { name: 'data from an earlier run', prepare: `mkdir -p "$1/data" && cp -a '${seed}/.' "$1/data/" && ${FILL}` },
      ];
      for (const c of cases) {
        const mountPoint = fs.mkdtempSync(path.join(root, 'disk-'));
        const s = await startServer({
          root: fs.mkdtempSync(path.join(root, 'run-')),
          env: { DB_PATH: path.join(mountPoint, 'data', 'app.db'), WORKSPACE_DIR: path.join(mountPoint, 'workspace') },
          wrap: onTmpfs(mountPoint, '1m', c.prepare),
        });
        try {
          assert.equal(await s.exited, 1, c.name);
          assert.match(s.output(), /^\[ovserver\] fatal: cannot start: ENOSPC: .+$/m, `${c.name}:\n${s.output()}`);
        } finally {
          await s.stop();
        }
      }
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
