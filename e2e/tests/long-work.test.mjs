// Long work says what it is doing, names the user gave stay in their place beside the
// app's own text, and the keyboard lands where the page just went. Requests are held at
// the back end, so each slow moment lasts as long as the test needs it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { api, readyBatch, SAMPLE_SCRIPT, until } from '../lib/api.mjs';

process.env.OVSERVER_SPEED ??= '10';

const TIMEOUT = { timeout: 300_000 };
const WAIT = { timeout: 60_000 };
/** A file name with a right-to-left override inside: unisolated, it would turn the reason after it around. */
const RLO_NAME = '报告\u202Egnp.exe';
/** As long a name as the file system allows (255 bytes). */
const LONG_NAME = `${'长'.repeat(83)}.exe`;

let media;
before(() => {
  media = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-long-'));
  // A noisy picture compresses badly: several megabytes, so its upload takes a while to send.
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=s=1600x1600', '-vf', 'noise=alls=100:allf=t', '-frames:v', '1', path.join(media, '大图.png')]);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x3366aa:s=96x128', '-frames:v', '1', path.join(media, '小图.png')]);
  fs.writeFileSync(path.join(media, RLO_NAME), 'MZ');
  fs.writeFileSync(path.join(media, LONG_NAME), 'MZ');
});
after(() => fs.rmSync(media, { recursive: true, force: true }));

/** Runs in the page: the refusal line of `name`, its height, and whether its reason reads left to right. */
function refusalLayout(name) {
  const line = [...document.querySelectorAll('[data-testid="upload-refused"]')].find((l) => l.textContent.includes(name.slice(0, 2)));
  if (!line) return null;
  const text = line.firstChild;
  const reason = '只能上传图片文件';
  const at = text.textContent.indexOf(reason);
  const charLeft = (i) => {
    const range = document.createRange();
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    return range.getBoundingClientRect().left;
  };
  return { text: text.textContent, height: line.getBoundingClientRect().height, leftToRight: charLeft(at) < charLeft(at + reason.length - 1) };
}

test('an upload says file by file what it has sent while the back end holds it; refused names keep to their place', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await openPage(page, site, '/library');
    await page.getByRole('tab', { name: /场景/ }).click();
    await page.getByText('还没有场景素材').waitFor(WAIT);

    const held = await backend.hold({ method: 'POST', path: '/api/assets/upload' });
    await page.getByTestId('asset-file-input').setInputFiles([RLO_NAME, '大图.png', LONG_NAME, '小图.png'].map((f) => path.join(media, f)));
    await held.waitHeld();
    const status = page.getByTestId('upload-progress').getByRole('status');
    await status.waitFor(WAIT);
    // What is sent shows while the back end keeps the request waiting (the body goes as far as the connection takes it).
    await until('the bytes sent', async () => /^正在上传第 1\/2 个文件「大图\.png」：(\d+ KB|[\d.]+ MB) \/ [\d.]+ MB（\d+%）$|已发送/.test(await status.textContent()), 60_000);

    // Each refused name stands isolated and cut short: the reason after it reads in order, on one line.
    for (const name of [RLO_NAME, LONG_NAME]) {
      const layout = await page.evaluate(refusalLayout, name);
      assert.ok(layout, `a refusal line for ${name}`);
      assert.ok(layout.text.includes('\u2068'), layout.text);
      assert.ok(layout.leftToRight, `the reason after ${JSON.stringify(name)} reads left to right`);
      assert.ok(layout.height < 40, `one line, not ${layout.height} px`);
    }
    await screenshot('long-work-upload-progress');

    await held.release();
    await page.getByText('已上传 2 张到场景').waitFor(WAIT);
    await page.getByTestId('upload-progress').waitFor({ state: 'detached', ...WAIT });
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('a first load held past a few seconds says it is still loading; a purge says what it is clearing', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot }) => {
    await openPage(page, site, '/console');
    const list = await backend.hold({ method: 'GET', path: '/api/assets' });
    await page.locator('aside nav a', { hasText: '素材库' }).click();
    await page.getByRole('tab', { name: /场景/ }).click();
    await list.waitHeld();
    await page.getByText('加载素材…').waitFor(WAIT);
    await page.getByText('仍在加载，比平时慢一些').waitFor(WAIT);
    await screenshot('long-work-slow-load');
    await list.release();
    await page.getByText('还没有场景素材').waitFor(WAIT);
    assert.equal(await page.getByText('仍在加载，比平时慢一些').count(), 0);

    const { dir } = await api(backend, 'GET', '/cache/dir');
    fs.mkdirSync(path.join(dir, 'ov-temp'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'ov-temp', 'segment.ts'), Buffer.alloc(3 * 1024));
    await page.locator('aside nav a', { hasText: '缓存' }).click();
    const row = page.getByTestId('subdir-tmp');
    await row.getByText('1 个文件 · 3.0 KB').waitFor(WAIT);
    const purge = await backend.hold({ method: 'POST', path: '/api/cache/purge' });
    await row.getByRole('button', { name: '清空' }).click();
    await row.getByRole('button', { name: '确认清空' }).click();
    await purge.waitHeld();
    await page.getByTestId('purge-status').filter({ hasText: '正在清空「临时文件」：1 个文件 · 3.0 KB…' }).waitFor(WAIT);
    await screenshot('long-work-purge');
    await purge.release();
    await page.getByText('已删除 1 个文件，释放 3.0 KB').waitFor(WAIT);
    assert.equal(await page.getByTestId('purge-status').count(), 0);
  });
});

/** Runs in the page: the focused element, as a failure can show it. */
function focusedHeading() {
  const el = document.activeElement;
  return el && /^H[1-6]$/.test(el.tagName) ? el.textContent.trim() : `${el?.tagName}:${(el?.textContent ?? '').trim().slice(0, 30)}`;
}

test('after 开始生产 the focus lands on the task pane with the route, then on the task’s name; tabs answer the arrow keys', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend }) => {
    const task = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
    await openPage(page, site, '/console');
    await page.locator('aside nav a', { hasText: '筹备' }).click();
    await page.evaluate((id) => void (location.hash = `#/prep/${id}`), task.id);
    const start = page.getByRole('button', { name: '开始生产' });
    await start.waitFor(WAIT);
    await until('开始生产 enabled', () => start.isEnabled(), 60_000);

    const load = await backend.hold({ method: 'GET', path: `/api/batches/${task.id}` });
    await start.focus();
    await page.keyboard.press('Enter');
    await load.waitHeld();
    await until('the focus on the loading pane’s heading', async () => (await page.evaluate(focusedHeading)) === '加载任务…', 60_000);
    await load.release();
    await until('the focus on the task’s heading', async () => (await page.evaluate(focusedHeading)) === '雨夜重逢', 60_000);

    // Armed, the delete names the task it would delete.
    const del = page.getByRole('button', { name: '删除任务' });
    await del.click();
    await until('the armed delete', async () => (await page.getByRole('button', { name: '确认删除？再点一次' }).count()) === 1, 10_000);
    assert.equal(await page.getByRole('button', { name: '确认删除？再点一次' }).getAttribute('title'), '删除任务「\u2068雨夜重逢\u2069」及其生成的图片 / 视频 / 音频');

    await page.locator('aside nav a', { hasText: '素材库' }).click();
    // The route change hands the focus to the page's heading first; the tab takes it after that.
    await until('the focus on the library’s heading', async () => (await page.evaluate(focusedHeading)) === '素材库', 60_000);
    const tab = (name) => page.getByRole('tab', { name: new RegExp(name) });
    await tab('角色').focus();
    await until('the focus on the first tab', async () => (await page.evaluate(focusedHeading)).startsWith('BUTTON:角色'), 10_000);
    await page.keyboard.press('ArrowRight');
    await until('服装造型 selected', async () => (await tab('服装造型').getAttribute('aria-selected')) === 'true', 10_000).catch(async (e) => {
      throw new Error(`${e.message}; focus on ${await page.evaluate(focusedHeading)}`);
    });
    await page.getByTestId('asset-grid-outfit').waitFor(WAIT);
    await page.keyboard.press('End');
    await until('画面风格 focused', async () => (await page.evaluate(() => document.activeElement?.textContent ?? '')).startsWith('画面风格'), 10_000);
    await page.getByTestId('asset-grid-style').waitFor(WAIT);
  });
});
