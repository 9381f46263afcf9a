import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';
import { plannedBatch } from './helpers/batch-runs.ts';

// A clip edit may name the values it began from (`base`): the back end then refuses to save
// over a change made elsewhere meanwhile, and answers with the clip as stored. Without a base
// an edit saves as it always did.

const SCRIPT = ['第1集 雨夜', '林夏：你终于回来了。', '陈默：我答应过你。'].join('\n');

describe('clip edits over a base', () => {
  let s: InProcessServer;
  let batchId: string;
  let clipId: string;
  before(async () => {
    s = await startInProcess({ speed: 50 });
    const batch = await plannedBatch(s, { name: '基准', scriptText: SCRIPT });
    batchId = batch.id;
    clipId = batch.jobs[0].clips[0].id;
  });
  after(() => s.stop());

  const patch = (body: unknown) => s.api('PATCH', `/api/batches/clips/${clipId}`, body);
  const stored = async () => (await s.api('GET', `/api/batches/${batchId}`)).body!.data.jobs[0].clips[0];
  /** Puts the clip in a known state, without a base. */
  const reset = async (text: string, data: Record<string, unknown>) => assert.equal((await patch({ text, data })).body!.code, 0);

  test('a base that is still stored saves; one changed elsewhere is refused with the stored clip', async () => {
    const cases: Array<{ what: string; body: object; saved: boolean }> = [
      { what: 'text over its base', body: { text: '我的台词', base: { text: '别处之前' } }, saved: true },
      { what: 'text over a changed base', body: { text: '我的台词', base: { text: '更早的台词' } }, saved: false },
      { what: 'a base compared as shown: surrounding space, a missing value as empty', body: { text: '我的台词', base: { text: ' 别处之前\n', data: { exitState: '' } } }, saved: true },
      { what: 'a data key over its base', body: { data: { motionScript: '我的动作' }, base: { data: { motionScript: '别处的动作' } } }, saved: true },
      { what: 'a data key over a changed base', body: { data: { motionScript: '我的动作' }, base: { data: { motionScript: '旧动作' } } }, saved: false },
      { what: 'one changed key of several refuses all', body: { text: '我的台词', data: { motionScript: '我的动作' }, base: { text: '别处之前', data: { motionScript: '旧动作' } } }, saved: false },
      { what: 'no base: saved as before', body: { text: '我的台词', data: { motionScript: '我的动作' } }, saved: true },
    ];
    for (const { what, body, saved } of cases) {
      await reset('别处之前', { motionScript: '别处的动作', exitState: null });
      const reply = await patch(body);
      if (saved) {
        assert.equal(reply.status, 200, what);
        assert.equal(reply.body!.code, 0, `${what}: ${reply.body!.message}`);
        assert.equal(reply.body!.data.text, 'text' in body ? '我的台词' : '别处之前', what);
        continue;
      }
      assert.equal(reply.status, 409, what);
      assert.equal(reply.body!.code, 409, what);
      assert.equal(reply.body!.message, '此内容已在别处修改', what);
      assert.equal(reply.body!.data.id, clipId, what);
      assert.deepEqual([reply.body!.data.text, reply.body!.data.data.motionScript], ['别处之前', '别处的动作'], `${what}: the stored clip`);
      const now = await stored();
      assert.deepEqual([now.text, now.data.motionScript], ['别处之前', '别处的动作'], `${what}: nothing saved`);
    }
  });

  test('a base that is not text is a bad request, and saves nothing', async () => {
    await reset('原样', { motionScript: '原样动作' });
    for (const base of ['原样', { text: 3 }, { data: '原样动作' }, { data: { motionScript: 7 } }]) {
      const reply = await patch({ text: '不该存', base });
      assert.equal(reply.status, 400, JSON.stringify(base));
    }
    assert.equal((await stored()).text, '原样');
  });
});
