import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import Database from 'better-sqlite3';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeRoot, OVSERVER_ROOT, rawHttp, startServer, type TestServer } from './helpers/server.ts';

const CRLF = '\r\n';

function handshakeRequest(body: string): string {
  return (
    ['POST /api/internal/handshake HTTP/1.0', 'Host: 127.0.0.1', 'Content-Type: application/json', `Content-Length: ${Buffer.byteLength(body)}`, 'Connection: close'].join(CRLF) +
    CRLF +
    CRLF +
    body
  );
}

function statusOf(reply: string): number {
  return Number(reply.split(CRLF)[0]!.split(/\s+/)[1]);
}

describe('control protocol (raw HTTP/1.0 like the shell)', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer();
  });
  after(() => s.stop());

  test('ping answers 200 without a token', async () => {
    const reply = await rawHttp(s.port, ['GET /api/ping HTTP/1.0', 'Host: 127.0.0.1', 'Connection: close', '', ''].join(CRLF));
    assert.equal(statusOf(reply), 200);
  });

  test('handshake accepts only the HMAC of the challenge under the shared key', async () => {
    const good = crypto.createHmac('sha256', s.handshakeKey).update(s.challenge).digest('hex');
    const wrongKey = crypto.createHmac('sha256', 'x'.repeat(42)).update(s.challenge).digest('hex');
    const wrongChallenge = crypto.createHmac('sha256', s.handshakeKey).update('other').digest('hex');
    const cases: [string, string, number][] = [
      ['correct answer (79-byte body)', JSON.stringify({ response: good }), 200],
      ['correct answer again (the shell may retry)', JSON.stringify({ response: good }), 200],
      ['upper-case hex', JSON.stringify({ response: good.toUpperCase() }), 403],
      ['wrong key', JSON.stringify({ response: wrongKey }), 403],
      ['wrong challenge', JSON.stringify({ response: wrongChallenge }), 403],
      ['truncated answer', JSON.stringify({ response: good.slice(0, 63) }), 403],
      ['number instead of text', JSON.stringify({ response: 42 }), 403],
      ['empty object', '{}', 403],
      ['malformed JSON', '{"response":', 400],
    ];
    assert.equal(Buffer.byteLength(cases[0]![1]), 79);
    for (const [name, body, expected] of cases) {
      const reply = await rawHttp(s.port, handshakeRequest(body));
      assert.equal(statusOf(reply), expected, name);
      const json = JSON.parse(reply.slice(reply.indexOf(CRLF + CRLF) + 4));
      assert.equal(json.code === 0, expected === 200, name);
    }
    assert.match(s.output(), /boot handshake rejected/);
  });

  test('the log never shows a secret', () => {
    const out = s.output();
    for (const secret of [s.token, s.mediaKey, s.challenge, s.handshakeKey]) assert.ok(!out.includes(secret));
  });
});

describe('shutdown', () => {
  test('needs the token; then stops, replies 200, exits 0, and a restart finds the data', async () => {
    const root = makeRoot();
    try {
      const s = await startServer({ root });
      const created = await s.api('POST', '/api/batches', { name: '重启后还在', scriptText: '第一句。第二句。' });
      assert.equal(created.body?.code, 0);
      await s.api('POST', '/api/memory', { key: 'pref.ratio', value: '9:16 竖屏', category: 'preference' });

      const noToken = await rawHttp(s.port, ['POST /api/tasks/shutdown HTTP/1.0', 'Host: 127.0.0.1', 'Content-Length: 0', 'Connection: close', '', ''].join(CRLF));
      assert.equal(statusOf(noToken), 403);

      const req = ['POST /api/tasks/shutdown HTTP/1.0', 'Host: 127.0.0.1', `x-ov-token: ${s.token}`, 'Content-Length: 0', 'Connection: close', '', ''].join(CRLF);
      const [first, second] = await Promise.all([rawHttp(s.port, req), rawHttp(s.port, req).catch(() => 'HTTP/1.1 200 closed')]);
      assert.equal(statusOf(first), 200);
      assert.equal(statusOf(second), 200, 'a second shutdown is harmless');
      assert.equal(await s.exited, 0);
      assert.match(s.output(), /database closed/);

      // The database file is consistent on its own (WAL checkpointed or not).
      const db = new Database(s.dbPath, { readonly: true });
      assert.equal((db.prepare('PRAGMA integrity_check').get() as { integrity_check: string }).integrity_check, 'ok');
      db.close();

      const again = await startServer({ root });
      try {
        const list = await again.api('GET', '/api/batches');
        assert.deepEqual(list.body?.data.map((b: { name: string }) => b.name), ['重启后还在']);
        const mem = await again.api('GET', '/api/memory');
        assert.equal(mem.body?.data.items[0].value, '9:16 竖屏');
      } finally {
        await again.stop();
      }
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('launch contract', () => {
  const cases: [string, Parameters<typeof startServer>[0], RegExp][] = [
    ['missing token', { env: { OV_LOCAL_TOKEN: null } }, /OV_LOCAL_TOKEN/],
    ['missing database path', { env: { DB_PATH: null } }, /DB_PATH/],
    ['bad port', { env: { PORT: 'eighty' } }, /PORT/],
    ['no build settings', { noSettings: true }, /build-settings\.json/],
  ];
  for (const [name, opts, message] of cases) {
    test(`refuses to start: ${name}`, async () => {
      await assert.rejects(startServer(opts), (e: Error) => {
        assert.match(e.message, /exited with [1-9]/);
        assert.match(e.message, message);
        return true;
      });
    });
  }
});

describe('installed layout', () => {
  test('the bundle runs from server/loader.js with the handshake key beside it', async () => {
    const root = makeRoot();
    try {
      const serverDir = path.join(root, 'server');
      fs.mkdirSync(serverDir);
      execFileSync(process.execPath, [path.join(OVSERVER_ROOT, 'build.mjs'), path.join(serverDir, 'ovserver.mjs')], { cwd: OVSERVER_ROOT });
      fs.copyFileSync(path.join(OVSERVER_ROOT, 'loader.js'), path.join(serverDir, 'loader.js'));
      fs.symlinkSync(path.join(OVSERVER_ROOT, 'node_modules'), path.join(serverDir, 'node_modules'));
      const s = await startServer({ root, loader: path.join(serverDir, 'loader.js') });
      const answer = crypto.createHmac('sha256', s.handshakeKey).update(s.challenge).digest('hex');
      assert.equal(statusOf(await rawHttp(s.port, handshakeRequest(JSON.stringify({ response: answer })))), 200);
      assert.equal((await s.api('GET', '/api/settings')).body?.code, 0);
      assert.equal((await s.api('POST', '/api/tasks/shutdown')).status, 200);
      assert.equal(await s.exited, 0);
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
