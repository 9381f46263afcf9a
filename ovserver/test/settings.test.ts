import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import Database from 'better-sqlite3';
import { startServer, type TestServer } from './helpers/server.ts';

describe('settings, policy, cache folders', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer();
  });
  after(() => s.stop());

  test('settings merge partially; built-in recipes always listed; prompt "" restores the template', async () => {
    const initial = (await s.api('GET', '/api/settings')).body!.data;
    assert.deepEqual(initial.recipes.slice(0, 3).map((r: any) => [r.id, r.builtin]), [
      ['explainer', true],
      ['monologue', true],
      ['dialogue', true],
    ]);
    assert.ok(initial.recipes.find((r: any) => r.id === 'dialogue').clipFields.some((f: any) => f.type === 'voice_source'));
    const modules = (await s.api('GET', '/api/settings/prompt-modules')).body!.data;
    assert.ok(Array.isArray(modules) && modules.length > 0 && modules[0].variables.length > 0);

    const [a, b] = [modules[0].key, modules[1].key];
    assert.equal((await s.api('PUT', '/api/settings', { prompts: { [a]: '模板 A {{script}}', [b]: '模板 B' } })).status, 204);
    await s.api('PUT', '/api/settings', { prompts: { [b]: '' } });
    await s.api('PUT', '/api/settings', { tts: { defaultVoiceId: 'std-haoran' } });
    const after = (await s.api('GET', '/api/settings')).body!.data;
    assert.deepEqual(after.prompts, { [a]: '模板 A {{script}}' });
    assert.equal(after.tts.defaultVoiceId, 'std-haoran');
    assert.equal(after.tts.provider, 'openai_compatible', 'untouched tts keys stay');
  });

  test('policy comes from the policy file and can be flipped while running', async () => {
    const file = path.join(s.root, 'policy.json');
    let p = (await s.api('GET', '/api/app/policy')).body!.data;
    assert.deepEqual([p.currentVersion, p.upgradeRequired, p.killSwitch], ['1.0.14', false, { ai: false, render: false, message: '' }]);
    fs.writeFileSync(file, JSON.stringify({ minVersion: '1.2.0', latestVersion: '1.3.0', killSwitch: { render: true, message: '渲染维护中' } }));
    p = (await s.api('GET', '/api/app/policy')).body!.data;
    assert.deepEqual([p.minVersion, p.latestVersion, p.upgradeRequired, p.killSwitch.render, p.killSwitch.ai], ['1.2.0', '1.3.0', true, true, false]);
    const b = (await s.api('POST', '/api/batches', { name: 'x', scriptText: '一。' })).body!.data;
    // Planning is AI work and still allowed; rendering is switched off with the policy's text.
    await s.api('POST', `/api/batches/${b.id}/plan`, {});
    const refused = await s.api('POST', `/api/batches/${b.id}/start`, {});
    assert.equal(refused.body!.message, '渲染维护中');
    fs.rmSync(file);
  });

  test('cache and output folders: info, validation, change, purge, open', async () => {
    const info = (await s.api('GET', '/api/cache/dir')).body!.data;
    assert.equal(info.isDefault, true);
    assert.deepEqual(info.subdirs.map((d: any) => d.label), ['渲染缓存', '质检抽帧', '临时文件']);

    const refusals: [unknown, RegExp][] = [
      ['relative/dir', /绝对路径/],
      [path.join(s.root, 'file.txt', 'sub'), /无法创建目录/],
      [42, /文字/],
    ];
    fs.writeFileSync(path.join(s.root, 'file.txt'), 'x');
    for (const [dir, msg] of refusals) {
      const r = await s.api('PUT', '/api/cache/dir', { dir });
      assert.notEqual(r.body!.code, 0, String(dir));
      assert.match(r.body!.message, msg);
    }

    const custom = path.join(s.root, 'my cache');
    const changed = (await s.api('PUT', '/api/cache/dir', { dir: `  ${custom}  ` })).body!.data;
    assert.deepEqual([changed.info.dir, changed.info.isDefault, changed.clearedEntries], [custom, false, 0]);
    fs.writeFileSync(path.join(custom, changed.info.subdirs[0].relativePath, 'a.bin'), Buffer.alloc(100));
    fs.writeFileSync(path.join(custom, changed.info.subdirs[2].relativePath, 'b.bin'), Buffer.alloc(50));
    assert.equal((await s.api('GET', '/api/cache/dir')).body!.data.totalFiles, 2);
    assert.deepEqual((await s.api('POST', '/api/cache/purge', { scope: 'render' })).body!.data, { files: 1, freedBytes: 100 });
    assert.deepEqual((await s.api('POST', '/api/cache/purge', { scope: 'all' })).body!.data, { files: 1, freedBytes: 50 });
    assert.notEqual((await s.api('POST', '/api/cache/purge', { scope: '../..' })).body!.code, 0);
    assert.ok(fs.existsSync(path.join(s.root, 'file.txt')), 'a purge stays inside the cache folder');

    const back = (await s.api('PUT', '/api/cache/dir', { dir: '' })).body!.data;
    assert.equal(back.info.isDefault, true);
    const out = (await s.api('PUT', '/api/cache/output-dir', { dir: path.join(s.root, 'films') })).body!.data;
    assert.deepEqual([out.isDefault, out.folders, out.fileCount], [false, 0, 0]);

    assert.ok([200, 204].includes((await s.api('POST', '/api/cache/dir/open', { key: 'qc' })).status));
    assert.ok([200, 204].includes((await s.api('POST', '/api/cache/output-dir/open', {})).status));
    assert.notEqual((await s.api('POST', '/api/cache/dir/open', { key: 'nope' })).body?.code, 0);
  });
});

describe('agent memory', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer();
  });
  after(() => s.stop());

  test('items: add, edit with odd keys, forget, preview', async () => {
    const empty = (await s.api('GET', '/api/memory/preview')).body!.data;
    assert.deepEqual(empty, { chars: 0, block: '' });

    await s.api('POST', '/api/memory', { key: 'pref.aspect_ratio', value: '9:16 竖屏', category: 'preference' });
    await s.api('POST', '/api/memory', { key: 'lesson/a#1', value: '别用红色字幕', note: '用户说看不清', category: 'lesson' });
    const bad = await s.api('POST', '/api/memory', { key: 'x', value: 'y', category: 'nope' });
    assert.notEqual(bad.body!.code, 0);

    const enc = encodeURIComponent('lesson/a#1');
    assert.equal((await s.api('PATCH', `/api/memory/${enc}`, { value: '不要红色字幕', note: '' })).status, 204);
    const overview = (await s.api('GET', '/api/memory')).body!.data;
    assert.equal(overview.stats.total, 2);
    assert.ok(overview.stats.lastUpdatedMs > 0);
    const item = overview.items.find((i: any) => i.key === 'lesson/a#1');
    assert.equal(item.value, '不要红色字幕');
    assert.equal(item.note, undefined, 'an empty note clears it');
    assert.deepEqual(overview.sync, { bound: false, email: '', rev: 0, lastSyncMs: 0, lastError: '' });

    const preview = (await s.api('GET', '/api/memory/preview')).body!.data;
    assert.match(preview.block, /9:16 竖屏/);
    assert.equal(preview.chars, preview.block.length);

    assert.equal((await s.api('DELETE', `/api/memory/${enc}`)).status, 204);
    assert.equal((await s.api('DELETE', `/api/memory/${enc}`)).status, 404);

    // Keys longer than the router's default parameter limit (100).
    const long = `lesson.${'长'.repeat(150)}`;
    assert.equal((await s.api('POST', '/api/memory', { key: long, value: 'v', category: 'lesson' })).body!.code, 0);
    assert.equal((await s.api('PATCH', `/api/memory/${encodeURIComponent(long)}`, { value: 'w', note: '' })).status, 204);
    const tooLong = await s.api('POST', '/api/memory', { key: 'x'.repeat(201), value: 'v', category: 'lesson' });
    assert.match(tooLong.body!.message, /键太长/);
  });

  test('sync: bind encrypts, the password is never stored, a second device restores', async () => {
    await s.api('POST', '/api/memory', { key: 'taste.tone', value: '喜欢反转', category: 'taste' });
    const password = 'secret-pass-123';
    const refused = await s.api('POST', '/api/memory/sync/bind', { email: 'a@b.cn', password: '12345' });
    assert.match(refused.body!.message, /至少 6 位/);
    const bound = (await s.api('POST', '/api/memory/sync/bind', { email: ' a@b.cn ', password })).body!.data;
    assert.deepEqual(bound, { restored: 0, email: 'a@b.cn' });
    const sync = (await s.api('GET', '/api/memory')).body!.data.sync;
    assert.deepEqual([sync.bound, sync.email, sync.rev], [true, 'a@b.cn', 1]);
    assert.equal(sync.derivedKey, undefined);
    assert.equal((await s.api('POST', '/api/memory/sync/push', {})).body!.data.rev, 2);

    // Nothing on disk holds the password or the plain memory text outside the local database items.
    const cloudDir = path.join(path.dirname(s.dbPath), 'memory-cloud');
    const cloud = fs.readFileSync(path.join(cloudDir, fs.readdirSync(cloudDir)[0]!), 'utf8');
    assert.ok(!cloud.includes('喜欢反转') && !cloud.includes(password));
    const db = new Database(s.dbPath, { readonly: true });
    const kv = (db.prepare('SELECT value FROM kv').all() as { value: string }[]).map((r) => r.value).join('\n');
    db.close();
    assert.ok(!kv.includes(password));

    // "Another computer": same data folder's cloud, fresh local memory.
    await s.api('POST', '/api/memory/sync/unbind', { deleteRemote: false });
    await s.api('DELETE', `/api/memory/${encodeURIComponent('taste.tone')}`);
    await s.api('DELETE', `/api/memory/${encodeURIComponent('pref.aspect_ratio')}`);
    const wrong = await s.api('POST', '/api/memory/sync/bind', { email: 'a@b.cn', password: 'not-the-same' });
    assert.match(wrong.body!.message, /密码不正确/);
    const restored = (await s.api('POST', '/api/memory/sync/bind', { email: 'a@b.cn', password })).body!.data;
    assert.equal(restored.restored, 2);

    await s.api('POST', '/api/memory', { key: 'fact.local', value: '本机新增', category: 'fact' });
    assert.equal((await s.api('POST', '/api/memory/sync/push', {})).body!.data.rev, 4);
    assert.deepEqual((await s.api('POST', '/api/memory/sync/pull', {})).body!.data, { applied: 0, removed: 0 });
    const keys = (await s.api('GET', '/api/memory')).body!.data.items.map((i: any) => i.key);
    for (const k of ['taste.tone', 'pref.aspect_ratio', 'fact.local']) assert.ok(keys.includes(k), k);
  });
});
