import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { io as ioClient, type Socket } from 'socket.io-client';
import { makeRoot, startServer, upload, waitFor, type TestServer } from './helpers/server.ts';

const SCRIPT = ['第1集 重逢', '林夏：你终于回来了。', '陈默：我答应过你。', '雨停了，街灯亮起。', '第2集 真相', '林夏：那封信是谁写的？', '陈默：是我。'].join('\n');

function magic(file: string, n = 12): Buffer {
  const fd = fs.openSync(file, 'r');
  const b = Buffer.alloc(n);
  fs.readSync(fd, b, 0, n, 0);
  fs.closeSync(fd);
  return b;
}

function events(s: TestServer): Promise<{ socket: Socket; seen: string[] }> {
  return new Promise((resolve, reject) => {
    const socket = ioClient(s.url, { path: '/ws', auth: { token: s.token }, transports: ['websocket'], reconnection: false });
    const seen: string[] = [];
    socket.onAny((name: string) => seen.push(name));
    socket.on('connect', () => resolve({ socket, seen }));
    socket.on('connect_error', reject);
  });
}

async function batchWhen(s: TestServer, id: string, pred: (b: any) => boolean, what: string): Promise<any> {
  return waitFor(async () => {
    const b = (await s.api('GET', `/api/batches/${id}`)).body!.data;
    return pred(b) ? b : null;
  }, what, 180_000);
}

describe('a batch from script to episode', () => {
  let s: TestServer;
  let ev: { socket: Socket; seen: string[] };
  before(async () => {
    s = await startServer({ speed: 50 });
    ev = await events(s);
  });
  after(async () => {
    ev.socket.close();
    await s.stop();
  });

  test('plans episodes and shots, produces real media, assembles, reports QC and lists the output', async () => {
    const created = (await s.api('POST', '/api/batches', { name: '雨夜重逢', scriptText: SCRIPT, defaults: { style: '电影感冷色调' } })).body!.data;
    assert.equal(created.status, 'draft');
    assert.deepEqual(created.jobs, []);

    const planning = (await s.api('POST', `/api/batches/${created.id}/plan`, {})).body!;
    assert.equal(planning.code, 0);
    assert.equal(planning.data.status, 'planning');
    const ready = await batchWhen(s, created.id, (b) => b.status === 'ready', 'planning to finish');

    assert.deepEqual(ready.jobs.map((j: any) => [j.title, j.episodeIndex, j.status, j.clips.length]), [
      ['第1集 重逢', 1, 'ready', 3],
      ['第2集 真相', 2, 'ready', 2],
    ]);
    const first = ready.jobs[0].clips[0];
    assert.equal(first.text, '你终于回来了。');
    assert.equal(first.data.speaker, '林夏');
    assert.deepEqual(first.characterNames, ['林夏']);
    assert.equal(first.beat, 'hook');
    assert.equal(first.status, 'pending');
    assert.deepEqual(first.image, { path: '' });
    assert.equal(ready.jobs[0].clips[2].beat, 'ending');
    assert.deepEqual(ready.assetPlan.needs.character.map((n: any) => [n.name, n.shots]), [
      ['林夏', [0, 3]],
      ['陈默', [1, 4]],
    ]);
    assert.equal(ready.assetPlan.needs.style[0].desc, '电影感冷色调');
    assert.equal(ready.stats.totalClips, 5);
    assert.equal(ready.stats.totalJobs, 2);

    await s.api('POST', `/api/batches/${created.id}/start`, {});
    const done = await batchWhen(s, created.id, (b) => !['running'].includes(b.status), 'production to finish');
    assert.equal(done.status, 'succeeded', JSON.stringify(done.error));
    assert.ok(done.finishedAt);
    assert.equal(done.stats.succeededClips, 5);
    assert.ok(done.stats.actualDurationMs > 0);
    assert.ok(done.stats.estimatedCost > 0);

    for (const job of done.jobs) {
      assert.equal(job.status, 'succeeded');
      for (const c of job.clips) {
        assert.equal(c.status, 'ready');
        assert.equal(c.qcState, 'passed');
        assert.ok(c.costCNY > 0);
        assert.equal(magic(path.join(s.workspace, c.image.path)).subarray(1, 4).toString(), 'PNG');
        assert.equal(magic(path.join(s.workspace, c.video.path)).subarray(4, 8).toString(), 'ftyp');
        assert.equal(magic(path.join(s.workspace, c.lastFrame.path)).subarray(1, 4).toString(), 'PNG');
        assert.equal(magic(path.join(s.workspace, c.audio.path)).subarray(0, 4).toString(), 'RIFF');
      }
    }

    const outputs = (await s.api('GET', '/api/batches/outputs')).body!.data;
    assert.equal(outputs.length, 2);
    assert.equal(outputs[0].batchName, '雨夜重逢');
    assert.equal(outputs[0].episodeTotal, 2);
    const video = path.join(s.workspace, outputs[0].output.path);
    assert.equal(magic(video).subarray(4, 8).toString(), 'ftyp');
    assert.equal(magic(path.join(s.workspace, outputs[0].poster.path), 3).toString('hex'), 'ffd8ff');
    // The episode seeks: a range of the assembled video through the media key.
    const r = await fetch(`${s.url}/api/media?path=${encodeURIComponent(outputs[0].output.path)}&mk=${s.mediaKey}`, { headers: { range: 'bytes=0-99' } });
    assert.equal(r.status, 206);
    assert.equal(r.headers.get('content-type'), 'video/mp4');
    assert.equal((await r.arrayBuffer()).byteLength, 100);
    // A copy lands in the output folder, one folder per task.
    const outDir = (await s.api('GET', '/api/cache/output-dir')).body!.data;
    assert.deepEqual(fs.readdirSync(path.join(outDir.dir, '雨夜重逢')).sort(), ['01-第1集 重逢.mp4', '02-第2集 真相.mp4']);

    const qc = (await s.api('GET', `/api/batches/${created.id}/qc`)).body!.data;
    assert.equal(qc.history.filter((c: any) => c.scope === 'clip').length, 5);
    assert.equal(qc.history.filter((c: any) => c.scope === 'job').length, 2);
    assert.ok(qc.history.every((c: any) => c.passed && c.metrics.width > 0));

    for (const name of ['batch:updated', 'job:updated', 'clip:updated']) assert.ok(ev.seen.includes(name), name);
  });

  test('clip edits merge data; redo of a clip renders again and reassembles', async () => {
    const batch = (await s.api('GET', '/api/batches?pageSize=100')).body!.data[0];
    const full = (await s.api('GET', `/api/batches/${batch.id}`)).body!.data;
    const clip = full.jobs[0].clips[1];
    const oldVideo = clip.video.path;
    const oldEpisode = (await s.api('GET', '/api/batches/outputs')).body!.data[0].output.path;

    await s.api('PATCH', `/api/batches/clips/${clip.id}`, { data: { emotion: '激动' } });
    await s.api('PATCH', `/api/batches/clips/${clip.id}`, { text: '我答应过你，就一定会回来。', motion: 'push_in', durationMs: 3000 });
    const edited = (await s.api('GET', `/api/batches/${batch.id}`)).body!.data.jobs[0].clips[1];
    assert.equal(edited.data.emotion, '激动');
    assert.equal(edited.data.speaker, '陈默', 'other data keys stay');
    assert.equal(edited.motion, 'push_in');
    assert.equal(edited.durationMs, 3000);
    const refused = await s.api('PATCH', `/api/batches/clips/${clip.id}`, { motion: 'spin' });
    assert.notEqual(refused.body!.code, 0);

    await s.api('POST', `/api/batches/clips/${clip.id}/video`, {});
    const redone = await waitFor(async () => {
      const c = (await s.api('GET', `/api/batches/${batch.id}`)).body!.data.jobs[0].clips[1];
      const out = (await s.api('GET', '/api/batches/outputs')).body!.data[0].output.path;
      return c.status === 'ready' && c.video.path !== oldVideo && out !== oldEpisode ? c : null;
    }, 'the redo and the reassembly');
    assert.ok(fs.existsSync(path.join(s.workspace, redone.video.path)));

    // "设为关键帧": a library picture becomes the keyframe as it is.
    const png = fs.readFileSync(path.join(import.meta.dirname, '..', 'assets', 'placeholder.png'));
    const asset = (await upload(s, '/api/assets/upload?type=scene&name=kf', { name: 'kf.png', type: 'image/png', bytes: png })).body!.data;
    await s.api('PATCH', `/api/batches/clips/${clip.id}`, { data: { keyframeSource: `asset:${asset.files[0].path}` } });
    await s.api('POST', `/api/batches/clips/${clip.id}/image`, {});
    const picked = await waitFor(async () => {
      const c = (await s.api('GET', `/api/batches/${batch.id}`)).body!.data.jobs[0].clips[1];
      return c.status === 'image_ready' && c.image.path !== redone.image.path ? c : null;
    }, 'the library keyframe');
    assert.deepEqual(fs.readFileSync(path.join(s.workspace, picked.image.path)), png);
    assert.deepEqual([picked.data.emotion, picked.data.speaker], ['激动', '陈默'], 'the one key sent leaves the others');

    const rewritten = (await s.api('POST', '/api/batches/clips/rewrite', { jobId: clip.jobId, clipIds: [clip.id] })).body!;
    assert.equal(rewritten.code, 0);
    assert.notEqual(rewritten.data[0].text, edited.text);
    assert.equal(rewritten.data[0].data.rewrittenFrom, edited.text);
  });
});

describe('batch controls', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer({ speed: 50 });
  });
  after(() => s.stop());

  test('state rules: start before planning, cancel, re-plan one episode, defaults merge, delete', async () => {
    const b = (await s.api('POST', '/api/batches', { name: '控制', scriptText: '第1集\n一。二。\n第2集\n三。四。' })).body!.data;
    const early = await s.api('POST', `/api/batches/${b.id}/start`, {});
    assert.notEqual(early.body!.code, 0);
    assert.match(early.body!.message, /分镜/);

    await s.api('POST', `/api/batches/${b.id}/plan`, {});
    const ready = await batchWhen(s, b.id, (x) => x.status === 'ready', 'plan');
    const ep2 = ready.jobs[1];
    await s.api('POST', `/api/batches/${b.id}/plan`, { jobIds: [ep2.id] });
    const replanned = await batchWhen(s, b.id, (x) => x.status === 'ready', 're-plan');
    assert.equal(replanned.jobs[0].clips[0].id, ready.jobs[0].clips[0].id, 'episode 1 untouched');
    assert.notEqual(replanned.jobs[1].clips[0].id, ep2.clips[0].id, 'episode 2 re-planned');
    assert.equal((await s.api('POST', `/api/batches/${b.id}/plan`, { jobIds: ['nope'] })).body!.code, 404);

    // A long delay makes the pause land while work is running.
    const cancelled = await (async () => {
      await s.api('POST', `/api/batches/${b.id}/start`, { jobIds: [ready.jobs[0].id] });
      return (await s.api('POST', `/api/batches/${b.id}/cancel`, {})).body!.data;
    })();
    assert.ok(['paused', 'succeeded', 'partial'].includes(cancelled.status), cancelled.status);
    assert.ok(Array.isArray(cancelled.jobs));

    const audio = { path: 'library/bgm/x.wav', name: 'x.wav', sizeBytes: 10, mimeType: 'audio/wav' };
    await s.api('PATCH', `/api/batches/${b.id}`, { defaults: { lipSyncAudio: audio } });
    let d = (await s.api('GET', `/api/batches/${b.id}`)).body!.data.defaults;
    assert.deepEqual(d.lipSyncAudio, audio);
    assert.equal(d.aspectRatio, '9:16', 'other defaults stay');
    await s.api('PATCH', `/api/batches/${b.id}`, { defaults: { lipSyncAudio: null } });
    d = (await s.api('GET', `/api/batches/${b.id}`)).body!.data.defaults;
    assert.equal(d.lipSyncAudio, null);
    assert.equal(d.enableTts, true);

    const del = await s.api('DELETE', `/api/batches/${b.id}`);
    assert.equal(del.status, 204);
    assert.equal((await s.api('GET', `/api/batches/${b.id}`)).status, 404);
    assert.ok(!fs.existsSync(path.join(s.workspace, 'batches', b.id)));
  });

  test('an edit made while production runs is not overwritten by the render', async () => {
    const b = (await s.api('POST', '/api/batches', { name: '并发编辑', scriptText: '一。二。三。' })).body!.data;
    await s.api('POST', `/api/batches/${b.id}/plan`, {});
    const ready = await batchWhen(s, b.id, (x) => x.status === 'ready', 'plan');
    const last = ready.jobs[0].clips[2];
    // Production has already read the clips when the start request returns.
    await s.api('POST', `/api/batches/${b.id}/start`, {});
    await s.api('PATCH', `/api/batches/clips/${last.id}`, { text: '用户改过的台词', data: { note: '保留' } });
    const done = await batchWhen(s, b.id, (x) => x.status !== 'running', 'production');
    const clip = done.jobs[0].clips[2];
    assert.equal(clip.status, 'ready');
    assert.equal(clip.text, '用户改过的台词');
    assert.equal(clip.data.note, '保留');
  });

  test('asset plan: whole-map replacement, need images, cast references and the audit', async () => {
    const b = (await s.api('POST', '/api/batches', { name: '筹备', scriptText: '阿青：出发吧。\n老周：等等我。', defaults: { style: '水墨' } })).body!.data;
    await s.api('POST', `/api/batches/${b.id}/plan`, {});
    const ready = await batchWhen(s, b.id, (x) => x.status === 'ready', 'plan');
    const scene = ready.assetPlan.needs.scene[0].name;

    let audit = (await s.api('GET', `/api/batches/${b.id}/audit`)).body!.data;
    assert.equal(audit.summary.errors, 2, 'two unbound characters');
    assert.deepEqual(audit.issues[0].fix, { action: 'gen_asset', kind: 'character', needName: '阿青' });

    const patched = (await s.api('PATCH', `/api/batches/${b.id}/asset-plan`, { bound: { [scene]: [] } })).body!.data;
    assert.deepEqual(patched.assetPlan.bound, { [scene]: [] }, 'an empty list is kept as touched');
    assert.ok(Array.isArray(patched.jobs));

    const gen = (await s.api('POST', `/api/batches/${b.id}/asset-plan/gen/${encodeURIComponent('阿青')}`, { kind: 'character' })).body!;
    assert.equal(gen.code, 0);
    assert.equal(gen.data.batch.id, b.id);
    await s.api('POST', `/api/batches/${b.id}/asset-plan/gen/${encodeURIComponent(scene)}`, { kind: 'scene' });
    const jobs = await waitFor(async () => {
      const list = (await s.api('GET', `/api/generation-jobs?batchId=${encodeURIComponent(b.id)}`)).body!.data.jobs;
      return list.length === 2 && list.every((j: any) => j.status !== 'running') ? list : null;
    }, 'need images');
    assert.ok(jobs.every((j: any) => j.status === 'succeeded' && j.scope === 'asset'), JSON.stringify(jobs));
    const withImages = (await s.api('GET', `/api/batches/${b.id}`)).body!.data;
    const cardId = withImages.assetPlan.cast['阿青'];
    assert.ok(cardId);
    assert.equal(withImages.assetPlan.bound[scene].length, 1);
    const sceneAsset = (await s.api('GET', `/api/assets/${withImages.assetPlan.bound[scene][0]}`)).body!.data;
    assert.equal(sceneAsset.files[0].mimeType, 'image/png');

    await s.api('POST', `/api/batches/${b.id}/cast-refs/${cardId}`, {});
    const refs = await batchWhen(s, b.id, (x) => x.defaults.castRefs.length === 1, 'cast reference');
    assert.equal(refs.defaults.castRefs[0].cardId, cardId);
    assert.ok(fs.existsSync(path.join(s.workspace, refs.defaults.castRefs[0].path)));

    audit = (await s.api('GET', `/api/batches/${b.id}/audit`)).body!.data;
    assert.deepEqual(audit.issues.map((i: any) => [i.level, i.message]), [
      ['error', '角色「老周」还没有绑定角色卡'],
      ['warning', '「整体画风」还没有绑定素材，将按文字描述生成'],
    ]);
    assert.equal((await s.api('POST', `/api/batches/${b.id}/asset-plan/gen/nope`, { kind: 'scene' })).status, 404);
  });
});

describe('restart', () => {
  test('work cut off by a stop leaves the batch paused and resumable', async () => {
    const root = makeRoot();
    try {
      // Slow enough that the planning is still running when the process dies.
      const s = await startServer({ root, speed: 0.01 });
      const b = (await s.api('POST', '/api/batches', { name: '中断', scriptText: '一。二。' })).body!.data;
      await s.api('POST', `/api/batches/${b.id}/plan`, {});
      s.proc.kill('SIGKILL');
      await s.exited;
      const again = await startServer({ root, speed: 50 });
      try {
        const found = (await again.api('GET', `/api/batches/${b.id}`)).body!.data;
        assert.equal(found.status, 'paused');
        assert.equal(found.error.message, '上次运行被中断（应用已退出），点「开跑」从中断处继续', 'the page tells why it is paused');
        await again.api('POST', `/api/batches/${b.id}/plan`, {});
        await batchWhen(again, b.id, (x) => x.status === 'ready', 'plan after restart');
      } finally {
        await again.stop();
      }
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('library, cards and voices', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer({ speed: 50 });
  });
  after(() => s.stop());

  test('assets: upload, list with total beyond the page, update, delete keeps the file', async () => {
    const png = fs.readFileSync(path.join(import.meta.dirname, '..', 'assets', 'placeholder.png'));
    const ids: string[] = [];
    for (const name of ['街道', '屋顶', '雨巷']) {
      const r = (await upload(s, `/api/assets/upload?type=scene&name=${encodeURIComponent(name)}`, { name: `${name}.png`, type: 'image/png', bytes: png })).body!;
      assert.equal(r.code, 0, r.message);
      assert.equal(r.data.name, name);
      assert.match(r.data.files[0].path, /^library\/scene\/.+\.png$/);
      ids.push(r.data.id);
    }
    await upload(s, '/api/assets/upload?type=bgm&name=song', { name: 'song.wav', type: '', bytes: fs.readFileSync(path.join(import.meta.dirname, '..', 'assets', 'silence.wav')) });
    const page = (await s.api('GET', '/api/assets?type=scene&pageSize=2')).body!.data;
    assert.equal(page.items.length, 2);
    assert.equal(page.total, 3);
    assert.equal((await s.api('GET', '/api/assets?pageSize=200')).body!.data.total, 4);
    const bgm = (await s.api('GET', '/api/assets?type=bgm')).body!.data.items[0];
    assert.equal(bgm.files[0].mimeType, 'audio/wav', 'type from the extension when the browser gives none');

    const updated = (await s.api('PATCH', `/api/assets/${ids[0]}`, { name: '老街', remark: '夜景' })).body!.data;
    assert.deepEqual([updated.name, updated.remark], ['老街', '夜景']);
    const file = path.join(s.workspace, updated.files[0].path);
    assert.equal((await s.api('DELETE', `/api/assets/${ids[0]}`)).status, 204);
    assert.ok(fs.existsSync(file));
    assert.equal((await s.api('GET', '/api/assets?type=scene')).body!.data.total, 2);

    const ref = (await upload(s, '/api/assets/upload-reference', { name: 'r.png', type: 'image/png', bytes: png })).body!.data;
    assert.match(ref.path, /^references\//);
    assert.equal((await s.api('GET', '/api/assets?pageSize=200')).body!.data.total, 3, 'a reference is not a library entry');
  });

  test('cards: newest first, partial updates, at most 3 images, photo job', async () => {
    const a = (await s.api('POST', '/api/character-cards', { name: '阿青', appearance: '短发，青衣', images: [] })).body!.data;
    const b = (await s.api('POST', '/api/character-cards', { name: '老周', appearance: '', images: [{ path: 'x.png', remark: '本地上传' }] })).body!.data;
    assert.deepEqual((await s.api('GET', '/api/character-cards')).body!.data.map((c: any) => c.id), [b.id, a.id]);
    const voiced = (await s.api('PATCH', `/api/character-cards/${a.id}`, { voiceSourceId: 'v1' })).body!.data;
    assert.equal(voiced.appearance, '短发，青衣');
    const four = Array.from({ length: 4 }, (_, i) => ({ path: `p${i}.png` }));
    assert.notEqual((await s.api('PATCH', `/api/character-cards/${a.id}`, { images: four })).body!.code, 0);

    const generated = (await s.api('POST', `/api/character-cards/${a.id}/images/generate`, { prompt: '短发，青衣，半身像' })).body!.data;
    assert.equal(generated.images.length, 1, 'the reply carries the new image');
    const job = await waitFor(async () => {
      const j = (await s.api('GET', '/api/generation-jobs')).body!.data.jobs.find((x: any) => x.scope === 'card_photo' && x.refKey === a.id);
      return j && j.status !== 'running' ? j : null;
    }, 'card photo');
    assert.equal(job.status, 'succeeded');
    const card = (await s.api('GET', '/api/character-cards')).body!.data.find((c: any) => c.id === a.id);
    assert.equal(card.images.length, 1);
    assert.ok(fs.existsSync(path.join(s.workspace, card.images[0].path)));
    assert.equal((await s.api('DELETE', `/api/character-cards/${a.id}`)).status, 204);
  });

  test('voice sources: duration, hint, remark cleared by an empty patch; narrator samples are cached', async () => {
    const wav = fs.readFileSync(path.join(import.meta.dirname, '..', 'assets', 'silence.wav'));
    const up = (await upload(s, '/api/voice-sources/upload', { name: ' 台词 A.wav', type: 'audio/wav', bytes: wav }, { name: ' 台词 A' })).body!;
    assert.equal(up.code, 0, up.message);
    assert.match(up.data.hint, /不足 3 秒/);
    const [src] = (await s.api('GET', '/api/voice-sources')).body!.data;
    assert.equal(src.name, ' 台词 A');
    assert.equal(src.durationMs, 500);
    await s.api('PATCH', `/api/voice-sources/${src.id}`, { remark: '温柔' });
    await s.api('PATCH', `/api/voice-sources/${src.id}`, {});
    assert.equal((await s.api('GET', '/api/voice-sources')).body!.data[0].remark, '');

    const models = (await s.api('GET', '/api/audio/tts-models')).body!.data;
    const expressive = models.find((m: any) => m.billing === 'per_call');
    const list = (await s.api('GET', `/api/audio/voices?model=${encodeURIComponent(expressive.id)}`)).body!.data;
    assert.equal(list.instructions, true);
    const body = { model: list.model, voiceId: list.voices[0].voiceId, dialect: list.dialects[1].id };
    const first = (await s.api('POST', '/api/audio/voice-sample', body)).body!.data;
    const second = (await s.api('POST', '/api/audio/voice-sample', body)).body!.data;
    assert.deepEqual([first.cached, second.cached], [false, true]);
    assert.equal(first.file.path, second.file.path);
    const blob = await fetch(`${s.url}/api/media?path=${encodeURIComponent(first.file.path)}`, { headers: { 'x-ov-token': s.token } });
    assert.equal(blob.headers.get('content-type'), 'audio/wav');

    await s.api('PUT', '/api/settings', { tts: { model: expressive.id, provider: 'openai_compatible', enabled: true } });
    await s.api('PUT', '/api/settings', { tts: { defaultVoiceId: 'exp-ruoxi' } });
    const settings = (await s.api('GET', '/api/settings')).body!.data;
    assert.deepEqual(settings.tts, { model: expressive.id, defaultVoiceId: 'exp-ruoxi', provider: 'openai_compatible', enabled: true });
    assert.equal((await s.api('GET', '/api/audio/voices')).body!.data.model, expressive.id, 'no query: the model in the settings');
  });
});
