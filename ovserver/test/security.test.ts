import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { io as ioClient, type Socket } from 'socket.io-client';
import { rawHttp, startServer, upload, type TestServer } from './helpers/server.ts';

const CRLF = '\r\n';

describe('access control', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer({ env: { OVSERVER_MAX_UPLOAD_BYTES: '2048' } });
  });
  after(() => s.stop());

  test('every API path but ping and handshake refuses a missing or wrong token with a 403 envelope', async () => {
    const routes: [string, string][] = [
      ['GET', '/api/batches?pageSize=100'],
      ['DELETE', '/api/batches'],
      ['GET', '/api/batches/outputs'],
      ['POST', '/api/batches/b1/plan'],
      ['PATCH', '/api/batches/clips/c1'],
      ['GET', '/api/assets?type=scene&pageSize=200'],
      ['POST', '/api/assets/upload?type=scene&name=x'],
      ['GET', '/api/character-cards'],
      ['GET', '/api/generation-jobs'],
      ['GET', '/api/voice-sources'],
      ['GET', '/api/settings'],
      ['PUT', '/api/settings'],
      ['GET', '/api/app/policy'],
      ['GET', '/api/cache/dir'],
      ['GET', '/api/memory'],
      ['POST', '/api/memory/sync/bind'],
      ['POST', '/api/tasks/shutdown'],
      ['POST', '/api/agent/chat'],
      ['GET', '/api/media?path=x.png'],
      ['GET', '/api/no-such-route'],
    ];
    for (const [method, p] of routes) {
      for (const token of [null, 'wrong', s.token.slice(0, -1)]) {
        const r = await s.api(method, p, undefined, { token });
        assert.equal(r.status, 403, `${method} ${p} token=${token}`);
        assert.equal(r.body?.code, 403, `${method} ${p}`);
        assert.ok(r.body?.message, `${method} ${p} has a message`);
      }
    }
    // A media key opens media only.
    const withMk = await s.api('GET', `/api/batches?mk=${s.mediaKey}`, undefined, { token: null });
    assert.equal(withMk.status, 403);
    assert.equal((await s.api('GET', '/api/ping', undefined, { token: null })).status, 200);
  });

  test('CORS: preflight without token for the shell and loopback origins only', async () => {
    const origins: [string, boolean][] = [
      // The shell page's origin on this platform, and only that one.
      ['ovfw://localhost', process.platform !== 'win32'],
      ['http://ovfw.localhost', process.platform === 'win32'],
      ['http://127.0.0.1:5173', true],
      ['http://localhost:4173', true],
      ['http://evil.example', false],
      ['http://127.0.0.1.evil.example', false],
      ['https://localhost', false],
      ['null', false],
    ];
    for (const [origin, allowed] of origins) {
      const res = await fetch(`${s.url}/api/batches`, {
        method: 'OPTIONS',
        headers: { origin, 'access-control-request-method': 'PATCH', 'access-control-request-headers': 'x-ov-token,content-type' },
      });
      assert.equal(res.status, allowed ? 204 : 403, origin);
      assert.equal(res.headers.get('access-control-allow-origin'), allowed ? origin : null, origin);
      if (allowed) {
        assert.match(res.headers.get('access-control-allow-headers') ?? '', /x-ov-token/);
        assert.match(res.headers.get('access-control-allow-methods') ?? '', /PATCH/);
      }
    }
    const real = await s.api('GET', '/api/settings', undefined, { headers: { origin: 'ovfw://localhost' } });
    assert.equal(real.headers.get('access-control-allow-origin'), 'ovfw://localhost');
  });

  test('Host header must name loopback (DNS rebinding)', async () => {
    const hosts: [string | null, number][] = [
      ['127.0.0.1', 200],
      [`127.0.0.1:${s.port}`, 200],
      [`localhost:${s.port}`, 200],
      ['evil.example', 403],
      [`127.0.0.1.nip.io:${s.port}`, 403],
      [null, 403],
    ];
    for (const [host, status] of hosts) {
      const lines = ['GET /api/ping HTTP/1.0', ...(host ? [`Host: ${host}`] : []), 'Connection: close', '', ''];
      const reply = await rawHttp(s.port, lines.join(CRLF));
      assert.equal(Number(reply.split(' ')[1]), status, `host ${host}`);
    }
  });

  test('bad input gets an envelope error, never a crash', async () => {
    const res = await fetch(`${s.url}/api/batches`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-ov-token': s.token },
      body: '{"name": ',
    });
    assert.equal(res.status, 400);
    assert.equal((await res.json()).message, '请求内容不是有效的 JSON');
    const cases: [string, string, unknown, number][] = [
      ['GET', '/api/batches/nope', undefined, 404],
      ['POST', '/api/batches', { name: 5 }, 400],
      ['POST', '/api/batches', ['not', 'an', 'object'], 400],
      ['PATCH', '/api/batches/clips/nope', { text: 'x' }, 404],
      ['PATCH', '/api/character-cards/nope', { name: 'x' }, 404],
      ['PUT', '/api/settings', { tts: 'x' }, 400],
      ['POST', '/api/memory', { key: '', value: 'v' }, 400],
    ];
    for (const [method, p, body, status] of cases) {
      const r = await s.api(method, p, body);
      assert.equal(r.status, status, `${method} ${p}`);
      assert.notEqual(r.body?.code, 0);
      assert.match(r.body?.message ?? '', /[\u4e00-\u9fa5]/, `${method} ${p}: Chinese message`);
    }
    // Bodiless calls with the JSON content type (as the page sends them) are fine.
    assert.equal((await s.api('DELETE', '/api/batches')).body?.code, 0);
    assert.equal((await s.api('GET', '/api/ping')).status, 200, 'still alive');
  });

  test('oversized and wrong-kind uploads are refused and leave nothing behind', async () => {
    const big = await upload(s, '/api/assets/upload?type=scene&name=big', { name: 'big.png', type: 'image/png', bytes: Buffer.alloc(4096, 1) });
    assert.equal(big.status, 413);
    assert.match(big.body!.message, /文件过大/);
    const wrong = await upload(s, '/api/assets/upload?type=scene&name=a', { name: 'a.mp3', type: 'audio/mpeg', bytes: Buffer.alloc(10, 1) });
    assert.equal(wrong.body?.code === 0, false);
    assert.match(wrong.body!.message, /图片/);
    const noFile = await fetch(`${s.url}/api/assets/upload?type=scene`, { method: 'POST', headers: { 'x-ov-token': s.token }, body: new FormData() });
    assert.notEqual((await noFile.json()).code, 0);
    const tmp = path.join(s.workspace, 'tmp', 'uploads');
    assert.deepEqual(fs.existsSync(tmp) ? fs.readdirSync(tmp) : [], []);
    assert.equal((await s.api('GET', '/api/assets')).body?.data.total, 0);
  });
});

describe('media', () => {
  let s: TestServer;
  const bytes = Buffer.from('0123456789abcdef');
  before(async () => {
    s = await startServer();
    fs.mkdirSync(path.join(s.workspace, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(s.workspace, 'sub', 'f.png'), bytes);
    fs.writeFileSync(path.join(s.root, 'outside.txt'), 'secret');
    fs.symlinkSync(path.join(s.root, 'outside.txt'), path.join(s.workspace, 'link-out.txt'));
    fs.symlinkSync(path.join(s.workspace, 'sub', 'f.png'), path.join(s.workspace, 'link-in.png'));
  });
  after(() => s.stop());

  const get = (p: string, opts: { mk?: string; token?: boolean; range?: string } = {}) => {
    const q = `path=${encodeURIComponent(p)}${opts.mk !== undefined ? `&mk=${encodeURIComponent(opts.mk)}` : ''}`;
    const headers: Record<string, string> = {};
    if (opts.token) headers['x-ov-token'] = s.token;
    if (opts.range) headers.range = opts.range;
    return fetch(`${s.url}/api/media?${q}`, { headers });
  };

  test('by token or by media key, with the file type and byte ranges', async () => {
    for (const opts of [{ token: true }, { mk: s.mediaKey }]) {
      const r = await get('sub/f.png', opts);
      assert.equal(r.status, 200);
      assert.equal(r.headers.get('content-type'), 'image/png');
      assert.equal(r.headers.get('accept-ranges'), 'bytes');
      assert.deepEqual(Buffer.from(await r.arrayBuffer()), bytes);
    }
    assert.equal((await get('sub/f.png', { mk: 'wrong' })).status, 403);

    const ranges: [string, number, string | null, string][] = [
      ['bytes=2-5', 206, 'bytes 2-5/16', '2345'],
      ['bytes=10-', 206, 'bytes 10-15/16', 'abcdef'],
      ['bytes=-3', 206, 'bytes 13-15/16', 'def'],
      ['bytes=14-100', 206, 'bytes 14-15/16', 'ef'],
      ['bytes=0-1,4-5', 200, null, bytes.toString()],
    ];
    for (const [range, status, contentRange, body] of ranges) {
      const r = await get('sub/f.png', { mk: s.mediaKey, range });
      assert.equal(r.status, status, range);
      assert.equal(r.headers.get('content-range'), contentRange, range);
      assert.equal(Buffer.from(await r.arrayBuffer()).toString(), body, range);
    }
    const bad = await get('sub/f.png', { mk: s.mediaKey, range: 'bytes=16-' });
    assert.equal(bad.status, 416);
    assert.equal(bad.headers.get('content-range'), 'bytes */16');
  });

  test('paths are confined to the workspace and the built-in assets', async () => {
    const cases: [string, number][] = [
      [path.join(s.workspace, 'sub', 'f.png'), 200],
      ['link-in.png', 200],
      ['builtin/placeholder.png', 200],
      ['../outside.txt', 403],
      ['sub/../../outside.txt', 403],
      [path.join(s.root, 'outside.txt'), 403],
      ['/etc/passwd', 403],
      ['link-out.txt', 403],
      ['builtin/../outside.txt', 403],
      ['../data/app.db', 403],
      ['sub/missing.png', 404],
      ['sub', 404],
      ['', 400],
    ];
    for (const [p, status] of cases) {
      const r = await get(p, { mk: s.mediaKey });
      assert.equal(r.status, status, p);
      if (status !== 200) assert.notEqual((await r.json()).code, 0, p);
    }
  });
});

describe('event channel', () => {
  let s: TestServer;
  const sockets: Socket[] = [];
  before(async () => {
    s = await startServer();
  });
  after(async () => {
    for (const c of sockets) c.close();
    await s.stop();
  });

  const connect = (auth: object | undefined, extraHeaders?: Record<string, string>) =>
    new Promise<Socket>((resolve, reject) => {
      const c = ioClient(s.url, { path: '/ws', auth, transports: ['websocket'], reconnection: false, extraHeaders });
      sockets.push(c);
      c.on('connect', () => resolve(c));
      c.on('connect_error', (e) => reject(e));
    });

  test('needs the token in the auth object', async () => {
    await assert.rejects(connect(undefined));
    await assert.rejects(connect({ token: 'wrong' }));
    const polling = new Promise<Socket>((resolve, reject) => {
      const c = ioClient(s.url, { path: '/ws', auth: { token: s.token }, transports: ['polling'], reconnection: false, extraHeaders: { origin: 'http://evil.example' } });
      sockets.push(c);
      c.on('connect', () => resolve(c));
      c.on('connect_error', reject);
    });
    await assert.rejects(polling, 'a foreign origin is refused');
    const ok = await connect({ token: s.token });
    const got = new Promise<{ batchId: string }>((resolve) => ok.once('batch:updated', resolve));
    const created = await s.api('POST', '/api/batches', { name: '事件' });
    assert.equal((await got).batchId, created.body!.data.id);
    const deleted = new Promise<{ batchId: string }>((resolve) => ok.once('batch:deleted', resolve));
    await s.api('DELETE', `/api/batches/${created.body!.data.id}`);
    assert.equal((await deleted).batchId, created.body!.data.id);
  });
});
