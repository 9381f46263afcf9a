import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { workSettled } from '../src/work.ts';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';
import { filesUnder, gatedFfmpeg, gatedRenders, plannedBatch } from './helpers/batch-runs.ts';
import { makeRoot, waitFor } from './helpers/server.ts';

// Deleting a batch or a card while its work runs: nothing made for it may appear afterwards.
// Renders are held at a gate, so the deletes land while every job is in flight.

const SCRIPT = ['第1集 雨夜', '林夏：你终于回来了。', '陈默：我答应过你。', '雨停了，街灯亮起。'].join('\n');

describe('deleting during generation', () => {
  let s: InProcessServer;
  let gate: string;
  before(async () => {
    gate = makeRoot();
    s = await startInProcess({ speed: 50, ffmpegPath: gatedFfmpeg(gate) });
  });
  after(async () => {
    fs.writeFileSync(path.join(gate, 'open'), '');
    await s.stop();
    fs.rmSync(gate, { recursive: true, force: true });
  });

  const planned = (name: string) => plannedBatch(s, { name, scriptText: SCRIPT, defaults: { style: '冷色调' } });

  test('a deleted batch or card leaves no library asset, card, cast reference or file behind', async () => {
    const card = (await s.api('POST', '/api/character-cards', { name: '林夏', appearance: '长发，风衣' })).body!.data;
    const doomed = await planned('要删的任务');
    const kept = await planned('留下的任务');
    const needs = doomed.assetPlan.needs;
    const clip = doomed.jobs[0].clips[1];

    const started: Promise<unknown>[] = [
      s.api('POST', `/api/batches/${doomed.id}/asset-plan/gen/${encodeURIComponent(needs.character[0].name)}`, {}),
      s.api('POST', `/api/batches/${doomed.id}/asset-plan/gen/${encodeURIComponent(needs.scene[0].name)}`, {}),
      s.api('POST', `/api/batches/${doomed.id}/cast-refs/${card.id}`, {}),
      s.api('POST', `/api/batches/${doomed.id}/start`, {}),
      s.api('POST', `/api/batches/clips/${clip.id}/image`, {}),
      s.api('POST', `/api/batches/${kept.id}/cast-refs/${card.id}`, {}),
    ];
    for (const r of await Promise.all(started)) assert.equal((r as any).body.code, 0, (r as any).body.message);
    const photo = s.api('POST', `/api/character-cards/${card.id}/images/generate`, { prompt: '半身像' });
    // Every job is now held in a render or waiting for one.
    await waitFor(async () => gatedRenders(gate) >= 3, 'renders to start');

    assert.equal((await s.api('DELETE', `/api/batches/${doomed.id}`)).status, 204);
    assert.equal((await s.api('DELETE', `/api/character-cards/${card.id}`)).status, 204);
    fs.writeFileSync(path.join(gate, 'open'), '');
    assert.notEqual((await photo).body!.code, 0, 'the photo request ends with an error instead of a picture');
    await workSettled();

    assert.equal((await s.api('GET', '/api/assets?pageSize=200')).body!.data.total, 0, 'no library asset');
    assert.deepEqual((await s.api('GET', '/api/character-cards')).body!.data, [], 'no card');
    assert.ok(!fs.existsSync(path.join(s.workspace, 'batches', doomed.id)), 'no folder of the deleted batch');
    assert.deepEqual(filesUnder(path.join(s.workspace, 'batches', kept.id)), [], 'no cast reference of the deleted card');
    assert.deepEqual((await s.api('GET', `/api/batches/${kept.id}`)).body!.data.defaults.castRefs, []);
    assert.deepEqual(filesUnder(path.join(s.workspace, 'tmp')).filter((f) => f.endsWith('.png')), [], 'no half-made picture');
    assert.deepEqual((await s.api('GET', '/api/generation-jobs')).body!.data.jobs, [], 'no job of either is left');

    // The kept batch still works: a reference for a live card is made and recorded.
    const other = (await s.api('POST', '/api/character-cards', { name: '陈默', appearance: '短发' })).body!.data;
    await s.api('POST', `/api/batches/${kept.id}/cast-refs/${other.id}`, {});
    await workSettled();
    const refs = (await s.api('GET', `/api/batches/${kept.id}`)).body!.data.defaults.castRefs;
    assert.equal(refs.length, 1);
    assert.ok(fs.existsSync(path.join(s.workspace, refs[0].path)));
  });
});
