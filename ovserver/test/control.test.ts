import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import Database from 'better-sqlite3';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { io as ioClient, type Socket } from 'socket.io-client';
import { makeRoot, OVSERVER_ROOT, rawHttp, startServer, upload, waitFor, type TestServer } from './helpers/server.ts';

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

const PING = ['GET /api/ping HTTP/1.0', 'Host: 127.0.0.1', 'Connection: close', '', ''].join(CRLF);

describe('start-up', () => {
  // The application is held at a gate: whatever is answered meanwhile was answered before it loaded.
  test('the probe and handshake are answered before the application loads; the rest waits and is then answered', async () => {
    const root = makeRoot();
    const gate = path.join(root, 'start-gate');
    const s = await startServer({ root, env: { OVSERVER_START_GATE: gate } });
    const sockets: Socket[] = [];
    try {
      const good = crypto.createHmac('sha256', s.handshakeKey).update(s.challenge).digest('hex');
      const early: [string, string, number][] = [
        ['ping', PING, 200],
        ['ping for another host', PING.replace('Host: 127.0.0.1', 'Host: evil.example'), 403],
        ['handshake', handshakeRequest(JSON.stringify({ response: good })), 200],
        ['wrong handshake', handshakeRequest(JSON.stringify({ response: good.replace(/^./, (c) => (c === 'a' ? 'b' : 'a')) })), 403],
        ['malformed handshake', handshakeRequest('{"response":'), 400],
      ];
      for (const [name, request, status] of early) assert.equal(statusOf(await rawHttp(s.port, request)), status, name);

      const settled = new Set<string>();
      const track = <T>(name: string, p: Promise<T>) => p.finally(() => settled.add(name));
      const connect = (transport: 'websocket' | 'polling') =>
        new Promise<Socket>((resolve, reject) => {
          const c = ioClient(s.url, { path: '/ws', auth: { token: s.token }, transports: [transport], reconnection: false });
          sockets.push(c);
          c.once('connect', () => resolve(c));
          c.once('connect_error', reject);
        });
      const waiting = {
        settings: track('settings', s.api('GET', '/api/settings')),
        noToken: track('noToken', s.api('GET', '/api/settings', undefined, { token: null })),
        preflight: track(
          'preflight',
          fetch(`${s.url}/api/batches`, { method: 'OPTIONS', headers: { origin: 'ovfw://localhost', 'access-control-request-method': 'POST' } }),
        ),
        upload: track('upload', upload(s, '/api/assets/upload?type=bgm&name=s', { name: 's.wav', type: 'audio/wav', bytes: fs.readFileSync(path.join(OVSERVER_ROOT, 'assets', 'silence.wav')) })),
        websocket: track('websocket', connect('websocket')),
        polling: track('polling', connect('polling')),
      };
      // A ping sent after them is answered while they still wait.
      assert.equal(statusOf(await rawHttp(s.port, PING)), 200);
      assert.deepEqual([...settled], [], 'nothing but the probe and the handshake is answered before the application loads');

      fs.writeFileSync(gate, '');
      assert.equal((await waiting.settings).body?.code, 0);
      assert.equal((await waiting.noToken).status, 403);
      const preflight = await waiting.preflight;
      assert.deepEqual([preflight.status, preflight.headers.get('access-control-allow-origin')], [204, 'ovfw://localhost']);
      assert.equal((await waiting.upload).body?.code, 0);
      const channels = await Promise.all([waiting.websocket, waiting.polling]);
      const got = channels.map((c) => new Promise((resolve) => c.once('batch:updated', resolve)));
      assert.equal((await s.api('POST', '/api/batches', { name: '等待之后' })).body?.code, 0);
      await Promise.all(got);
    } finally {
      for (const c of sockets) c.close();
      await s.stop();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });

  test('a stop signal before the application loads ends the process at once with 0', async () => {
    const root = makeRoot();
    const s = await startServer({ root, env: { OVSERVER_START_GATE: path.join(root, 'never') } });
    try {
      assert.equal(statusOf(await rawHttp(s.port, PING)), 200);
      s.proc.kill('SIGTERM');
      assert.equal(await s.exited, 0);
    } finally {
      await s.stop();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });

  test('a database that cannot be opened ends the process with 1; waiting requests are told so', async () => {
    const root = makeRoot();
    fs.writeFileSync(path.join(root, 'not-a-folder'), 'x');
    const gate = path.join(root, 'start-gate');
    const s = await startServer({ root, env: { DB_PATH: path.join(root, 'not-a-folder', 'app.db'), OVSERVER_START_GATE: gate } });
    try {
      const waiting = s.api('GET', '/api/settings');
      await waitFor(async () => statusOf(await rawHttp(s.port, PING)) === 200, 'the probe');
      fs.writeFileSync(gate, '');
      const reply = await waiting;
      assert.equal(reply.status, 503);
      assert.match(reply.body!.message, /服务启动失败/);
      assert.equal(await s.exited, 1);
      assert.match(s.output(), /fatal: cannot start/);
    } finally {
      await s.stop();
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
  test('the bundle runs from server/loader.js with the key and better-sqlite3 beside it, and nothing else', async () => {
    const root = makeRoot();
    const sockets: Socket[] = [];
    try {
      const serverDir = path.join(root, 'server');
      fs.mkdirSync(path.join(serverDir, 'node_modules'), { recursive: true });
      execFileSync(process.execPath, [path.join(OVSERVER_ROOT, 'build.mjs'), path.join(serverDir, 'ovserver.mjs')], { cwd: OVSERVER_ROOT });
      fs.copyFileSync(path.join(OVSERVER_ROOT, 'loader.js'), path.join(serverDir, 'loader.js'));
      // The run-time dependencies: the native database addon and what loads it.
      for (const dep of ['better-sqlite3', 'bindings', 'file-uri-to-path']) {
        fs.symlinkSync(path.join(OVSERVER_ROOT, 'node_modules', dep), path.join(serverDir, 'node_modules', dep));
      }
      const s = await startServer({ root, loader: path.join(serverDir, 'loader.js') });
      const answer = crypto.createHmac('sha256', s.handshakeKey).update(s.challenge).digest('hex');
      assert.equal(statusOf(await rawHttp(s.port, handshakeRequest(JSON.stringify({ response: answer })))), 200);
      assert.equal((await s.api('GET', '/api/settings')).body?.code, 0);

      // The parts that load later come from the bundle's chunks too: uploads, the event channel, the agent.
      const wav = fs.readFileSync(path.join(OVSERVER_ROOT, 'assets', 'silence.wav'));
      assert.equal((await upload(s, '/api/voice-sources/upload', { name: 'a.wav', type: 'audio/wav', bytes: wav }, { name: 'a' })).body?.code, 0);
      const socket = await new Promise<Socket>((resolve, reject) => {
        const c = ioClient(s.url, { path: '/ws', auth: { token: s.token }, transports: ['websocket'], reconnection: false });
        sockets.push(c);
        c.once('connect', () => resolve(c));
        c.once('connect_error', reject);
      });
      assert.ok(socket.connected);
      const chat = await fetch(`${s.url}/api/agent/chat`, {
        method: 'POST',
        headers: { 'x-ov-token': s.token, 'content-type': 'application/json' },
        body: JSON.stringify({ id: 'c1', trigger: 'submit-message', messages: [{ id: 'm1', role: 'user', parts: [{ type: 'text', text: '你好' }] }] }),
      });
      assert.equal(chat.status, 200);
      assert.match(await chat.text(), /data: \[DONE\]/);

      assert.equal((await s.api('POST', '/api/tasks/shutdown')).status, 200);
      assert.equal(await s.exited, 0);
      assert.doesNotMatch(s.output(), /Cannot find (module|package)/);
    } finally {
      for (const c of sockets) c.close();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});
