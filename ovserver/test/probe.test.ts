import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { LOG_BYTES } from '../src/http/probe.ts';
import { startServer, waitFor, type TestServer } from './helpers/server.ts';

// The browser tests' request log and holds: there only when the harness asks for them.

describe('test probe off (a launch without OV_E2E_PROBE, as the shell makes it)', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer({ env: { OV_E2E_PROBE: null } });
  });
  after(() => s.stop());

  test('its routes do not exist, with or without the token', async () => {
    for (const [method, route, body] of [
      ['GET', '/api/test-probe/requests', undefined],
      ['POST', '/api/test-probe/holds', { path: '/api/batches' }],
      ['DELETE', '/api/test-probe/holds/1', undefined],
    ] as const) {
      assert.equal((await s.api(method, route, body)).status, 404, `${method} ${route}`);
      assert.equal((await s.api(method, route, body, { token: null })).status, 403, `${method} ${route} without token`);
    }
    // Another value than "1" does not switch it on either.
    const other = await startServer({ env: { OV_E2E_PROBE: 'true' } });
    try {
      assert.equal((await other.api('GET', '/api/test-probe/requests')).status, 404);
    } finally {
      await other.stop();
    }
  });
});

describe('test probe on', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer({ env: { OV_E2E_PROBE: '1' } });
  });
  after(() => s.stop());

  const logSince = async (since = 0) => (await s.api('GET', `/api/test-probe/requests?since=${since}`)).body!.data;

  test('needs the token', async () => {
    assert.equal((await s.api('GET', '/api/test-probe/requests', undefined, { token: null })).status, 403);
    assert.equal((await s.api('POST', '/api/test-probe/holds', { path: '/api/batches' }, { token: null })).status, 403);
  });

  test('logs each request with its token, JSON body and outcome, but not its own calls', async () => {
    const { last } = await logSince();
    await s.api('POST', '/api/batches?x=1', { name: '记一笔', scriptText: '一句。' });
    await s.api('GET', '/api/batches', undefined, { token: 'wrong' });
    await s.api('GET', '/api/settings', undefined, { token: null });
    const { requests } = await logSince(last);
    assert.deepEqual(
      requests.map((r: any) => [r.method, r.path, r.query, r.token, r.status, r.finished, r.held]),
      [
        ['POST', '/api/batches', '?x=1', 'valid', 200, true, false],
        ['GET', '/api/batches', '', 'invalid', 403, true, false],
        ['GET', '/api/settings', '', 'none', 403, true, false],
      ],
    );
    assert.equal(requests[0].body.name, '记一笔');
    assert.ok(requests.every((r: any) => r.seq > last));
  });

  test('the log keeps bodies up to its byte bound, dropping the oldest first', async () => {
    const { last } = await logSince();
    const piece = 3 * 1024 * 1024;
    const sent = Math.ceil((LOG_BYTES * 1.5) / piece);
    for (let i = 0; i < sent; i++) {
      // No such route: logged with its body all the same.
      const reply = await s.api('POST', '/api/probe-ballast', { text: `${i}`.padEnd(piece, 'x') });
      assert.equal(reply.status, 404);
    }
    const big = (await logSince(last)).requests.filter((r: any) => r.path === '/api/probe-ballast' && r.body);
    const kept = big.reduce((sum: number, r: any) => sum + Buffer.byteLength(JSON.stringify(r.body)), 0);
    assert.ok(kept <= LOG_BYTES, `${kept} bytes of bodies kept`);
    assert.ok(big.length >= 2 && big.length < sent, `${big.length} of ${sent} kept`);
    // The newest are the ones kept.
    assert.equal(big.at(-1).body.text.startsWith(`${sent - 1}x`), true);
  });

  test('a hold keeps matching requests waiting until released; others pass', async () => {
    assert.equal((await s.api('POST', '/api/test-probe/holds', {})).status, 400);
    const { last } = await logSince();
    const hold = (await s.api('POST', '/api/test-probe/holds', { method: 'post', prefix: '/api/memory' })).body!.data;
    let answered = false;
    const held = s.api('POST', '/api/memory', { key: 'pref.hold', value: '等一等', category: 'preference' }).then((r) => {
      answered = true;
      return r;
    });
    const entry = await waitFor(async () => (await logSince(last)).requests.find((r: any) => r.path === '/api/memory' && r.held), 'the held request');
    assert.equal(entry.finished, false);
    // Another method and another path go through meanwhile.
    assert.equal((await s.api('GET', '/api/memory')).status, 200);
    assert.equal((await s.api('GET', '/api/settings')).status, 200);
    assert.equal(answered, false);

    assert.deepEqual((await s.api('DELETE', `/api/test-probe/holds/${hold.id}`)).body!.data, { released: 1 });
    assert.equal((await held).status, 200);
    assert.equal((await s.api('DELETE', `/api/test-probe/holds/${hold.id}`)).status, 404);
    // Once released, the same request is not held again.
    assert.equal((await s.api('POST', '/api/memory', { key: 'pref.hold', value: '不再等', category: 'preference' })).status, 200);
    const after = (await logSince(last)).requests.filter((r: any) => r.method === 'POST' && r.path === '/api/memory');
    assert.deepEqual(after.map((r: any) => [r.held, r.status]), [[true, 200], [false, 200]]);
  });

  test('a hold with `skip` lets that many matching requests through, then holds the rest', async () => {
    const { last } = await logSince();
    const hold = (await s.api('POST', '/api/test-probe/holds', { method: 'get', path: '/api/settings', skip: 1 })).body!.data;
    assert.equal((await s.api('GET', '/api/settings')).status, 200);
    const held = s.api('GET', '/api/settings');
    await waitFor(async () => (await logSince(last)).requests.find((r: any) => r.path === '/api/settings' && r.held), 'the second request held');
    assert.deepEqual((await s.api('DELETE', `/api/test-probe/holds/${hold.id}`)).body!.data, { released: 1 });
    assert.equal((await held).status, 200);
    for (const skip of [-1, 1.5, 'x']) {
      assert.equal((await s.api('POST', '/api/test-probe/holds', { path: '/api/settings', skip })).status, 400, String(skip));
    }
  });
});
