import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';

// Records are stored as JSON documents next to the few columns used for lookups and order,
// so the API shapes stay exactly what the page reads.
const SCHEMA = `
CREATE TABLE IF NOT EXISTS batches (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS batches_seq ON batches(seq);
CREATE TABLE IF NOT EXISTS jobs (id TEXT PRIMARY KEY, batch_id TEXT NOT NULL, idx INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS jobs_batch ON jobs(batch_id, idx);
CREATE TABLE IF NOT EXISTS clips (id TEXT PRIMARY KEY, job_id TEXT NOT NULL, batch_id TEXT NOT NULL, idx INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS clips_job ON clips(job_id, idx);
CREATE INDEX IF NOT EXISTS clips_batch ON clips(batch_id);
CREATE TABLE IF NOT EXISTS assets (id TEXT PRIMARY KEY, type TEXT NOT NULL, seq INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS assets_type ON assets(type, seq);
CREATE TABLE IF NOT EXISTS cards (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS voice_sources (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS generation_jobs (scope TEXT NOT NULL, batch_id TEXT NOT NULL, ref_key TEXT NOT NULL, seq INTEGER NOT NULL, doc TEXT NOT NULL, PRIMARY KEY (scope, batch_id, ref_key));
CREATE TABLE IF NOT EXISTS qc_checks (id TEXT PRIMARY KEY, batch_id TEXT NOT NULL, seq INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS qc_checks_batch ON qc_checks(batch_id, seq);
CREATE TABLE IF NOT EXISTS memory (key TEXT PRIMARY KEY, seq INTEGER NOT NULL, doc TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
`;

export function openDatabase(dbPath: string): Database.Database {
  fs.mkdirSync(path.dirname(dbPath), { recursive: true });
  const db = new Database(dbPath);
  db.pragma('journal_mode = WAL');
  db.pragma('synchronous = NORMAL');
  db.pragma('busy_timeout = 5000');
  db.exec(SCHEMA);
  return db;
}

/** A monotonically growing sequence number for list order (newest first = highest). */
export function nextSeq(db: Database.Database): number {
  const row = db.prepare("SELECT value FROM kv WHERE key = 'seq'").get() as { value: string } | undefined;
  const next = (row ? Number(row.value) : 0) + 1;
  db.prepare("INSERT INTO kv(key, value) VALUES ('seq', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value").run(String(next));
  return next;
}

export function kvGet<T>(db: Database.Database, key: string, fallback: T): T {
  const row = db.prepare('SELECT value FROM kv WHERE key = ?').get(key) as { value: string } | undefined;
  if (!row) return fallback;
  try {
    return JSON.parse(row.value) as T;
  } catch {
    return fallback;
  }
}

export function kvSet(db: Database.Database, key: string, value: unknown): void {
  db.prepare('INSERT INTO kv(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value').run(
    key,
    JSON.stringify(value),
  );
}

export function parseDoc<T>(row: { doc: string } | undefined): T | null {
  return row ? (JSON.parse(row.doc) as T) : null;
}
