import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';

// Input checks at the routes: a value of the wrong shape is refused with 400 and a message
// that names it, before any service sees it; an unexpected failure answers a generic text.

describe('route input', () => {
  let s: InProcessServer;
  let batchId: string;
  before(async () => {
    s = await startInProcess();
    for (let i = 1; i <= 3; i++) await s.api('POST', '/api/batches', { name: `任务 ${i}` });
    batchId = (await s.api('POST', '/api/batches', { name: '分页' })).body!.data.id;
  });
  after(() => s.stop());

  test('paging values that are not whole numbers from 1 within the limit are refused', async () => {
    // [query, message]: every list route with paging, every bad shape of value.
    const cases: Array<[string, RegExp]> = [
      ...['1e16', '1e18', '1e300', '1e308', '9007199254740992'].map((page): [string, RegExp] => [
        `/api/batches?page=${page}&pageSize=1000`,
        /^page /,
      ]),
      ...['0', '-1', '1.5', 'x', '', '1&page=2'].map((page): [string, RegExp] => [`/api/batches?pageSize=10&page=${page}`, /^page /]),
      ...['-1', '0', '0.5', '1e309', 'abc', 'NaN', 'Infinity', '', '%205', '0x10', '1&pageSize=2'].map((size): [string, RegExp] => [
        `/api/batches?pageSize=${size}`,
        /^pageSize /,
      ]),
      ['/api/batches?pageSize=1001', /pageSize 不能超过 1000/],
      ['/api/batches?pageSize=100000&page=2', /pageSize 不能超过 1000/],
      ...['-1', '0', '0.5', 'abc', '1001', '1&pageSize=2'].map((size): [string, RegExp] => [`/api/assets?pageSize=${size}`, /^pageSize /]),
      ['/api/assets?type=nope', /素材类型不正确/],
    ];
    for (const [url, message] of cases) {
      const reply = await s.api('GET', url);
      assert.equal(reply.status, 400, `${url}: ${reply.body?.message}`);
      assert.notEqual(reply.body!.code, 0, url);
      assert.match(reply.body!.message, message, url);
    }
  });

  test('paging values at the edges are answered', async () => {
    const cases: Array<[string, number]> = [
      ['/api/batches?pageSize=1000', 4],
      ['/api/batches?pageSize=1&page=4', 1],
      ['/api/batches?pageSize=1000&page=9007199254740991', 0],
      ['/api/batches?page=1', 4],
      ['/api/batches', 4],
      ['/api/batches?pageSize=2&page=2', 2],
    ];
    for (const [url, count] of cases) {
      const reply = await s.api('GET', url);
      assert.equal(reply.status, 200, `${url}: ${reply.body?.message}`);
      assert.equal((reply.body!.data as unknown[]).length, count, url);
    }
    const assets = await s.api('GET', '/api/assets?type=character&pageSize=1000');
    assert.equal(assets.status, 200, assets.body?.message);
    assert.deepEqual(assets.body!.data, { items: [], total: 0 });
  });

  test('bodies and queries of the wrong shape are refused with what is wrong', async () => {
    // [method, url, body, message]
    const cases: Array<[string, string, unknown, RegExp]> = [
      ['POST', '/api/batches', [], /请求体必须是 JSON 对象/],
      ['POST', '/api/batches', 'text', /请求体必须是 JSON 对象/],
      ['POST', '/api/batches', { name: 5 }, /任务名称必须是文字/],
      ['POST', '/api/batches', {}, /任务名称必须是文字/],
      ['POST', '/api/batches', { name: 'a', topic: 5 }, /topic/],
      ['POST', '/api/batches', { name: 'a', defaults: 'x' }, /defaults 必须是对象/],
      ['PATCH', `/api/batches/${batchId}`, { name: ['x'] }, /任务名称必须是文字/],
      ['POST', `/api/batches/${batchId}/plan`, { jobIds: 'j1' }, /jobIds 必须是分集 id 列表/],
      ['POST', `/api/batches/${batchId}/plan`, { jobIds: [1] }, /jobIds 必须是分集 id 列表/],
      ['POST', `/api/batches/${batchId}/start`, { jobIds: [null] }, /jobIds 必须是分集 id 列表/],
      ['POST', `/api/batches/${batchId}/asset-plan/gen/雨夜`, { kind: 'nope' }, /素材类型不正确/],
      ['POST', '/api/batches/clips/rewrite', { jobId: 'j', clipIds: 'c' }, /clipIds 必须是镜头 id 列表/],
      ['POST', '/api/batches/clips/rewrite', { clipIds: ['c'] }, /缺少分集 jobId/],
      ['POST', '/api/character-cards', [1], /请求体必须是 JSON 对象/],
      ['POST', '/api/character-cards/c1/images/generate', { prompt: 5 }, /prompt 必须是文字/],
      ['PATCH', '/api/assets/a1', 'x', /请求体必须是 JSON 对象/],
      ['PATCH', '/api/voice-sources/v1', [], /请求体必须是 JSON 对象/],
      ['POST', '/api/audio/voice-sample', { voiceId: 5 }, /缺少 voiceId/],
      ['POST', '/api/audio/voice-sample', { voiceId: 'v', model: 1 }, /model 必须是文字/],
      ['PUT', '/api/cache/dir', { dir: 5 }, /目录必须是文字/],
      ['PUT', '/api/cache/output-dir', {}, /目录必须是文字/],
      ['POST', '/api/memory', 'x', /请求体必须是 JSON 对象/],
      ['PUT', '/api/settings', [], /请求体必须是 JSON 对象/],
      ['POST', '/api/agent/estimate-cost', { topicCount: '3' }, /topicCount 必须是数字/],
      ['POST', '/api/agent/estimate-cost', { resolution: '4k' }, /resolution 的取值不正确/],
      ['POST', '/api/agent/estimate-cost', [], /请求体必须是 JSON 对象/],
      ['POST', '/api/agent/image-chat/save', { kind: 'x' }, /kind 只能是 asset 或 character/],
      ['POST', '/api/agent/image-chat/save', { kind: 'asset', imagePath: 5, assetType: 'scene', name: 'n' }, /缺少图片路径/],
      ['POST', '/api/agent/image-chat/save', { kind: 'character', imagePath: 'a.png', name: 5 }, /名称必须是文字/],
      ['GET', '/api/media', undefined, /缺少 path 参数/],
      ['GET', '/api/media?path=a&path=b', undefined, /缺少 path 参数/],
      ['GET', '/api/generation-jobs?batchId=a&batchId=b', undefined, /batchId/],
    ];
    for (const [method, url, body, message] of cases) {
      const reply = await s.api(method, url, body);
      const label = `${method} ${url} ${JSON.stringify(body)}`;
      assert.equal(reply.status, 400, `${label}: ${reply.body?.message}`);
      assert.notEqual(reply.body!.code, 0, label);
      assert.match(reply.body!.message, message, label);
    }
  });

  test('an unexpected failure answers a generic text; its detail goes to the log only', async () => {
    s.server.ctx.db.exec('ALTER TABLE assets RENAME TO assets_away');
    try {
      const reply = await s.api('GET', '/api/assets');
      assert.equal(reply.status, 500);
      assert.equal(reply.body!.code, 500);
      assert.equal(reply.body!.message, '服务器内部错误，请稍后重试');
      assert.doesNotMatch(reply.raw.toString('utf8'), /assets|SQL|table/i);
      assert.ok(s.logs.some((l) => /GET \/api\/assets: .*no such table: assets/.test(l)), s.logs.join('\n'));
    } finally {
      s.server.ctx.db.exec('ALTER TABLE assets_away RENAME TO assets');
    }
  });
});
