import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import Database from 'better-sqlite3';
import { openDatabase } from '../src/db.ts';
import { makeRoot } from './helpers/server.ts';

test('the batch list is read in order from an index, also in a database made before the index existed', () => {
  const root = makeRoot();
  try {
    const file = path.join(root, 'app.db');
    const old = new Database(file);
    old.exec('CREATE TABLE batches (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, doc TEXT NOT NULL)');
    old.close();
    const db = openDatabase(file);
    try {
      const queries = ['SELECT doc FROM batches ORDER BY seq DESC LIMIT ?', 'SELECT id, doc FROM batches ORDER BY seq DESC'];
      for (const q of queries) {
        const plan = (db.prepare(`EXPLAIN QUERY PLAN ${q}`).all(...(q.includes('?') ? [100] : [])) as { detail: string }[]).map((r) => r.detail).join('; ');
        assert.match(plan, /USING INDEX batches_seq/, q);
        assert.doesNotMatch(plan, /TEMP B-TREE/, q);
      }
    } finally {
      db.close();
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
