import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { kvSet } from '../src/db.ts';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';

// The cache folder holds regenerable data only; the output folder holds delivered episodes.
// A purge must never reach the episodes, whatever the folders are set to or link to.

describe('cache purge and the output folder', () => {
  let s: InProcessServer;
  let cache: string;
  before(async () => {
    s = await startInProcess();
  });
  after(() => s.stop());
  beforeEach(async () => {
    cache = path.join(s.root, 'cache');
    fs.rmSync(cache, { recursive: true, force: true });
    fs.rmSync(path.join(s.root, 'elsewhere'), { recursive: true, force: true });
    kvSet(s.server.ctx.db, 'outputDir', '');
    assert.equal((await s.api('PUT', '/api/cache/dir', { dir: cache })).body!.code, 0);
  });

  test('an output folder inside, equal to or around the cache folder is refused; the cache folder likewise', async () => {
    fs.mkdirSync(path.join(s.root, 'elsewhere'), { recursive: true });
    fs.symlinkSync(path.join(cache, 'ov-temp'), path.join(s.root, 'elsewhere', 'link-to-temp'));
    const outputCases: [string, string, boolean][] = [
      ['inside the temp sub-folder', path.join(cache, 'ov-temp', '成片'), false],
      ['inside the cache folder', path.join(cache, '成片'), false],
      ['the cache folder itself', cache, false],
      ['the cache folder with a trailing slash', `${cache}/`, false],
      ['a folder holding the cache folder', s.root, false],
      ['through a link into the cache folder', path.join(s.root, 'elsewhere', 'link-to-temp', 'films'), false],
      ['a sibling whose name starts like the cache folder', `${cache}-films`, true],
      ['a folder elsewhere', path.join(s.root, 'elsewhere', 'films'), true],
    ];
    for (const [name, dir, accepted] of outputCases) {
      kvSet(s.server.ctx.db, 'outputDir', '');
      const r = await s.api('PUT', '/api/cache/output-dir', { dir });
      assert.equal(r.body!.code === 0, accepted, `${name}: ${r.body!.message}`);
      if (!accepted) {
        assert.match(r.body!.message, /缓存目录/, name);
        assert.equal((await s.api('GET', '/api/cache/output-dir')).body!.data.isDefault, true, `${name}: nothing stored`);
      }
    }
    assert.ok(!fs.existsSync(path.join(cache, 'ov-temp', '成片')), 'a refused folder is not created');

    const films = path.join(s.root, 'elsewhere', 'films');
    assert.equal((await s.api('PUT', '/api/cache/output-dir', { dir: films })).body!.code, 0);
    const cacheCases: [string, string, boolean][] = [
      ['inside the output folder', path.join(films, 'cache'), false],
      ['around the output folder', path.join(s.root, 'elsewhere'), false],
      ['beside it', path.join(s.root, 'elsewhere', 'cache2'), true],
    ];
    for (const [name, dir, accepted] of cacheCases) {
      const r = await s.api('PUT', '/api/cache/dir', { dir });
      assert.equal(r.body!.code === 0, accepted, `${name}: ${r.body!.message}`);
    }
  });

  test('a purge never deletes delivered episodes, even with an overlapping folder stored earlier', async () => {
    // A setting stored before the rule existed: episodes copied into the temp sub-folder.
    const films = path.join(cache, 'ov-temp', '成片');
    kvSet(s.server.ctx.db, 'outputDir', films);
    fs.mkdirSync(path.join(films, '雨夜'), { recursive: true });
    const episode = path.join(films, '雨夜', '01-重逢.mp4');
    fs.writeFileSync(episode, Buffer.alloc(300));
    fs.writeFileSync(path.join(cache, 'ov-render-cache', 'r.bin'), Buffer.alloc(10));
    for (const scope of ['tmp', 'all']) {
      const r = await s.api('POST', '/api/cache/purge', { scope });
      assert.notEqual(r.body!.code, 0, scope);
      assert.match(r.body!.message, /成片/, scope);
      assert.ok(fs.existsSync(episode), `${scope}: the episode is still there`);
    }
    // Once the output folder is moved away the purge runs.
    kvSet(s.server.ctx.db, 'outputDir', path.join(s.root, 'elsewhere', 'films'));
    assert.deepEqual((await s.api('POST', '/api/cache/purge', { scope: 'render' })).body!.data, { files: 1, freedBytes: 10 });
  });

  test('links are neither followed when counting nor when deleting; the reply is what was removed', async () => {
    const outside = path.join(s.root, 'elsewhere');
    fs.mkdirSync(path.join(outside, 'dir'), { recursive: true });
    fs.writeFileSync(path.join(outside, 'big.bin'), Buffer.alloc(5000));
    fs.writeFileSync(path.join(outside, 'dir', 'inner.bin'), Buffer.alloc(7000));
    // ov-temp itself is a link to a folder outside; ov-qc-frames holds links to a file and a folder.
    const temp = path.join(cache, 'ov-temp');
    fs.rmSync(temp, { recursive: true, force: true });
    fs.symlinkSync(path.join(outside, 'dir'), temp);
    const qc = path.join(cache, 'ov-qc-frames');
    fs.writeFileSync(path.join(qc, 'frame.jpg'), Buffer.alloc(40));
    fs.symlinkSync(path.join(outside, 'big.bin'), path.join(qc, 'big-link'));
    fs.mkdirSync(path.join(qc, 'nested'));
    fs.symlinkSync(path.join(outside, 'dir'), path.join(qc, 'nested', 'dir-link'));
    const linkBytes = (p: string) => fs.lstatSync(p).size;
    const qcBytes = 40 + linkBytes(path.join(qc, 'big-link')) + linkBytes(path.join(qc, 'nested', 'dir-link'));

    const info = (await s.api('GET', '/api/cache/dir')).body!.data;
    const byKey = Object.fromEntries(info.subdirs.map((d: any) => [d.key, [d.fileCount, d.sizeBytes]]));
    assert.deepEqual(byKey.qc, [3, qcBytes]);
    assert.deepEqual(byKey.tmp, [1, linkBytes(temp)]);

    const cases: [string, { files: number; freedBytes: number }][] = [
      ['qc', { files: 3, freedBytes: qcBytes }],
      ['tmp', { files: 1, freedBytes: linkBytes(temp) }],
    ];
    for (const [scope, expected] of cases) {
      assert.deepEqual((await s.api('POST', '/api/cache/purge', { scope })).body!.data, expected, scope);
    }
    assert.deepEqual(fs.readdirSync(qc), []);
    assert.ok(fs.lstatSync(temp).isDirectory() && !fs.lstatSync(temp).isSymbolicLink(), 'the sub-folder is a real folder again');
    for (const f of ['big.bin', 'dir/inner.bin']) assert.ok(fs.existsSync(path.join(outside, f)), `${f} outside the cache is untouched`);
    assert.deepEqual((await s.api('POST', '/api/cache/purge', { scope: 'all' })).body!.data, { files: 0, freedBytes: 0 });
  });
});
