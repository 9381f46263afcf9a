// Cache settings, prompt templates and agent memory, driven as a user would
// against the real stand-in back end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { api, until } from '../lib/api.mjs';

// Folders are "opened" by a small script that writes down which folder it was
// given, instead of a file browser.
const openerDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-opener-'));
const openedLog = path.join(openerDir, 'opened.log');
const opener = path.join(openerDir, 'open.sh');
fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`, { mode: 0o755 });
process.env.OVSERVER_OPEN_COMMAND = opener;
process.on('exit', () => fs.rmSync(openerDir, { recursive: true, force: true }));

/** The folders opened so far, in order. */
const opened = () => (fs.existsSync(openedLog) ? fs.readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : []);
/** Waits until the opener has been asked `count` times in all; returns the last folder. */
const openedNth = (count) => until(`folder opening #${count}`, () => opened().length >= count && opened()[count - 1]);

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

async function bothThemes(page, screenshot, name) {
  await screenshot(`${name}-dark`);
  await page.getByTestId('theme-toggle').click();
  await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
  await screenshot(`${name}-light`);
}

test('cache page: shows folder usage, opens exactly the folder each button names, purges after the confirm click, moves and restores the folder', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    const cacheRoot = path.join(backend.workspaceDir, '缓存');
    fs.mkdirSync(path.join(cacheRoot, 'ov-render-cache'), { recursive: true });
    fs.mkdirSync(path.join(cacheRoot, 'ov-temp'), { recursive: true });
    fs.writeFileSync(path.join(cacheRoot, 'ov-render-cache', 'a.bin'), Buffer.alloc(2048));
    fs.writeFileSync(path.join(cacheRoot, 'ov-temp', 'b.bin'), Buffer.alloc(100));

    await openPage(page, site, '/cache');
    const total = page.getByTestId('cache-total');
    await total.filter({ hasText: '共 2 个文件 · 2.1 KB' }).waitFor();
    const render = page.getByTestId('subdir-render');
    await render.getByText('1 个文件 · 2.0 KB').waitFor();
    assert.equal(await page.getByTestId('subdir-qc').getByRole('button', { name: '清空' }).isDisabled(), true);
    const cacheField = page.getByLabel('缓存目录', { exact: true });
    assert.equal(await cacheField.inputValue(), cacheRoot);

    // Each "open" hands exactly its own folder to the desktop's opener.
    const outputDir = (await api(backend, 'GET', '/cache/output-dir')).dir;
    const openButton = render.getByRole('button', { name: '打开' });
    await openButton.click();
    assert.equal(await openedNth(1), path.join(cacheRoot, 'ov-render-cache'));
    await page.waitForFunction((el) => !el.disabled, await openButton.elementHandle());
    const sectionOf = (title) => page.locator('section', { has: page.getByRole('heading', { name: title }) });
    await sectionOf('缓存目录').getByRole('button', { name: '打开目录' }).click();
    assert.equal(await openedNth(2), cacheRoot);
    await sectionOf('成片存储').getByRole('button', { name: '打开目录' }).click();
    assert.equal(await openedNth(3), outputDir);
    assert.equal(opened().length, 3);
    assert.equal(await page.getByRole('alert').count(), 0);

    await render.getByRole('button', { name: '清空' }).click();
    assert.ok(fs.existsSync(path.join(cacheRoot, 'ov-render-cache', 'a.bin')), 'the first click only asks');
    await render.getByRole('button', { name: '确认清空' }).click();
    await page.getByText('已删除 1 个文件，释放 2.0 KB').waitFor();
    await total.filter({ hasText: '共 1 个文件 · 100 B' }).waitFor();
    assert.equal(fs.existsSync(path.join(cacheRoot, 'ov-render-cache', 'a.bin')), false);
    assert.ok(fs.existsSync(path.join(cacheRoot, 'ov-temp', 'b.bin')));
    await bothThemes(page, screenshot, 'pages-cache');

    const elsewhere = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-cache-'));
    try {
      const cacheSection = page.locator('section', { has: page.getByRole('heading', { name: '缓存目录' }) });
      await cacheField.fill('not/absolute');
      await cacheSection.getByRole('button', { name: '保存' }).click();
      await page.getByRole('alert').waitFor();
      assert.equal(await cacheField.inputValue(), 'not/absolute');

      await cacheField.fill(`${elsewhere} `);
      await cacheSection.getByRole('button', { name: '保存' }).click();
      await page.getByText('缓存目录已更新', { exact: true }).waitFor();
      await cacheSection.getByText('自定义').waitFor();
      assert.equal((await api(backend, 'GET', '/cache/dir')).dir, elsewhere);

      await cacheSection.getByRole('button', { name: '恢复默认' }).click();
      await page.getByText('已恢复默认缓存位置', { exact: true }).waitFor();
      await cacheSection.getByText('默认位置').waitFor();
      assert.equal(await cacheField.inputValue(), cacheRoot);
      assert.equal(await cacheSection.getByRole('button', { name: '恢复默认' }).isDisabled(), true);
    } finally {
      fs.rmSync(elsewhere, { recursive: true, force: true });
    }
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('prompts page: edits a template, keeps a local version, saves, then restores the official template', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await openPage(page, site, '/prompts');
    const modules = await api(backend, 'GET', '/settings/prompt-modules');
    const first = modules[0];
    const firstEntry = page.getByTestId(`module-${first.key}`);
    await firstEntry.getByText('官方模板').waitFor();
    const editor = page.getByLabel('提示词模板');

    await editor.fill('  你是编剧。\n');
    await page.getByTitle(`插入 {{${first.variables[0].key}}}（${first.variables[0].desc}）`).click();
    const draft = `  你是编剧。\n{{${first.variables[0].key}}}`;
    assert.equal(await editor.inputValue(), draft);
    await firstEntry.getByText('●未保存').waitFor();

    await page.getByLabel('版本名').fill('方言短剧版');
    await page.getByRole('button', { name: '另存当前草稿' }).click();
    await page.getByTestId('version-list').getByText('与草稿一致').waitFor();

    await page.getByRole('button', { name: '保存全部' }).click();
    await page.getByText('✓ 已保存').waitFor();
    await firstEntry.getByText('已自定义').waitFor();
    const saved = (await api(backend, 'GET', '/settings')).prompts;
    assert.equal(saved[first.key], draft.trim());
    for (const m of modules.slice(1)) assert.equal(saved[m.key] ?? '', '');
    await bothThemes(page, screenshot, 'pages-prompts');

    // Back to the official template; the local version survives a reload.
    await page.getByRole('button', { name: '清空·用官方' }).click();
    assert.equal(await editor.inputValue(), '');
    await page.getByRole('button', { name: '保存全部' }).click();
    await firstEntry.getByText('官方模板').waitFor();
    assert.equal((await api(backend, 'GET', '/settings')).prompts[first.key] ?? '', '');

    await page.reload();
    await firstEntry.getByText('1 个本地版本', { exact: false }).waitFor();
    await page.getByRole('button', { name: '套用' }).click();
    assert.equal(await editor.inputValue(), draft.trim());
    await page.getByText('草稿未保存').waitFor();
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('memory page: adds, edits, previews, binds the sync account and forgets an item', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await openPage(page, site, '/memory');
    await page.getByText('还没有任何记忆。').waitFor();
    await page.getByTestId('memory-total').filter({ hasText: '共 0 条 · 更新于 —' }).waitFor();

    await page.getByRole('button', { name: '手动添加' }).click();
    await page.getByLabel('键', { exact: true }).fill('pref.aspect/ratio');
    await page.getByLabel('分类').selectOption({ label: '偏好' });
    await page.getByLabel('值', { exact: true }).fill('9:16 竖屏');
    await page.getByLabel('说明', { exact: true }).fill('只做竖屏短视频');
    await page.getByRole('button', { name: '保存这条' }).click();
    await page.getByText('已添加', { exact: true }).waitFor();
    const item = page.getByTestId('memory-item');
    await item.getByText('只做竖屏短视频').waitFor();
    await page.getByTestId('memory-group-preference').getByText('1 条').waitFor();

    await item.getByRole('button', { name: '改' }).click();
    await page.getByLabel('编辑值').fill('16:9 横屏');
    await page.getByLabel('编辑说明').fill('');
    await item.getByRole('button', { name: '保存' }).click();
    await page.getByText('已保存', { exact: true }).waitFor();
    // Without a note the key is the title.
    await item.getByText('16:9 横屏').waitFor();
    const stored = (await api(backend, 'GET', '/memory')).items;
    assert.deepEqual(stored.map((i) => [i.key, i.value, i.note ?? '']), [['pref.aspect/ratio', '16:9 横屏', '']]);

    await page.getByRole('button', { name: '查看' }).click();
    await page.getByTestId('memory-preview').filter({ hasText: '16:9 横屏' }).waitFor();
    await page.getByRole('button', { name: '重新生成' }).waitFor();

    const sync = page.getByTestId('memory-sync');
    await sync.getByLabel('同步账号').fill('me@example.com');
    await sync.getByLabel('同步密码').fill('12345');
    assert.equal(await sync.getByRole('button', { name: '开启同步' }).isDisabled(), true);
    await sync.getByLabel('同步密码').fill('123456');
    await sync.getByRole('button', { name: '开启同步' }).click();
    await page.getByText(/^同步已开启/).waitFor();
    await sync.getByText(/已绑定 me@example\.com/).waitFor();
    await sync.getByText('已开启').waitFor();
    await bothThemes(page, screenshot, 'pages-memory');

    await sync.getByRole('button', { name: '拉取' }).click();
    await page.getByText(/^(已从云端同步|云端没有新变更)/).waitFor();

    await item.getByRole('button', { name: '忘掉' }).click();
    await page.getByText('已忘记这条（其他设备同步后会一起删掉）').waitFor();
    await page.getByText('还没有任何记忆。').waitFor();
    assert.deepEqual((await api(backend, 'GET', '/memory')).items, []);
    assert.deepEqual(pageErrors.map(String), []);
  });
});
