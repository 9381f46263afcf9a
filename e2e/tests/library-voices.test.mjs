// Library, image studio, character cards and voices, driven as a user would
// against the real stand-in back end.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { api, until } from '../lib/api.mjs';
import { BACKEND_URL } from '../lib/backend.mjs';

process.env.OVSERVER_SPEED = '10';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

let media;
before(() => {
  media = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-library-'));
  const ff = (...args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args]);
  ff('-f', 'lavfi', '-i', 'color=c=0x3366aa:s=96x128', '-frames:v', '1', path.join(media, '小卖部.png'));
  ff('-f', 'lavfi', '-i', 'color=c=0xaa6633:s=96x128', '-frames:v', '1', path.join(media, '王阿姨.png'));
  ff('-f', 'lavfi', '-i', 'sine=frequency=440:duration=4', path.join(media, '台词 A.wav'));
  fs.writeFileSync(path.join(media, '空白.png'), '');
});
after(() => fs.rmSync(media, { recursive: true, force: true }));

/** For open dialogs, whose backdrop covers the theme toggle: flips only the root class. */
async function bothThemesUnderDialog(page, screenshot, name) {
  await screenshot(`${name}-dark`);
  await page.evaluate(() => document.documentElement.classList.remove('dark'));
  await page.waitForTimeout(400); // colours fade between themes
  await screenshot(`${name}-light`);
  await page.evaluate(() => document.documentElement.classList.add('dark'));
}

async function bothThemes(page, screenshot, name) {
  await screenshot(`${name}-dark`);
  await page.getByTestId('theme-toggle').click();
  await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
  await screenshot(`${name}-light`);
  await page.getByTestId('theme-toggle').click();
}

test('voices page: previews and chooses narrator voices, uploads, annotates and deletes a clone source', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await openPage(page, site, '/voices');
    const narrator = page.getByTestId('narrator-panel');
    const voice = (name) => narrator.getByTestId('narrator-voice').filter({ hasText: name });
    await voice('晓云').waitFor();

    await voice('晓云').getByRole('button', { name: '试听' }).click();
    await narrator.getByText('已生成试听样本并缓存，重复试听不再扣费').waitFor();
    await voice('晓云').getByRole('button', { name: '再试听' }).click();
    await narrator.getByText('命中本地缓存，本次试听未产生费用').waitFor();

    await narrator.getByRole('button', { name: /情感配音/ }).click();
    await narrator.getByText('配音模型已切换为「情感配音」（按次计费）').waitFor();
    await narrator.getByRole('button', { name: '粤语' }).click();
    await voice('若曦').getByRole('button', { name: '选用' }).click();
    await narrator.getByText('旁白音色已切换为「若曦」').waitFor();
    await voice('若曦').getByRole('button', { name: '使用中' }).waitFor();
    const tts = (await api(backend, 'GET', '/settings')).tts;
    assert.equal(tts.model, 'ov-tts-expressive');
    assert.equal(tts.defaultVoiceId, 'exp-ruoxi');

    await page.getByText('还没有音源').waitFor();
    await page.getByTestId('voice-file-input').setInputFiles(path.join(media, '台词 A.wav'));
    const source = page.getByTestId('voice-source').filter({ hasText: '台词 A' });
    await source.getByText(/^4\.0 秒 · \d{4}-\d{2}-\d{2} 录入$/).waitFor();
    await page.getByTestId('voices-summary').filter({ hasText: '1 个音源 · 合计 4.0 秒' }).waitFor();

    await source.getByTitle('点击编辑备注').click();
    await source.getByLabel('备注').fill('  川音 · 老年男声 ');
    await source.getByLabel('备注').press('Enter');
    await source.getByText('川音 · 老年男声', { exact: true }).waitFor();
    assert.equal((await api(backend, 'GET', '/voice-sources'))[0].remark, '川音 · 老年男声');
    await bothThemes(page, screenshot, 'voices');

    await source.getByRole('button', { name: '删除该音源' }).click();
    await source.getByRole('button', { name: '确认' }).click();
    await page.getByText('还没有音源').waitFor();
    assert.deepEqual(await api(backend, 'GET', '/voice-sources'), []);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('library: of several chosen files the good ones are stored and a refused one is named', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await openPage(page, site, '/library');
    await page.getByRole('tab', { name: /场景/ }).click();
    await page.getByText('还没有场景素材').waitFor();
    await page.getByTestId('asset-file-input').setInputFiles(['小卖部.png', '空白.png', '王阿姨.png'].map((f) => path.join(media, f)));
    await page.getByText('已上传 2 张到场景').waitFor();
    await page.getByTestId('upload-refused').filter({ hasText: '「\u2068空白.png\u2069」是空文件，请换一个文件再试' }).waitFor();
    assert.equal(await page.getByTestId('upload-refused').count(), 1);
    await page.getByTestId('asset-tile').filter({ hasText: '王阿姨' }).waitFor();
    const stored = await api(backend, 'GET', '/assets?type=scene&pageSize=200');
    assert.deepEqual(stored.items.map((a) => a.name).sort(), ['小卖部', '王阿姨']);
    await screenshot('library-upload-refused');
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('library: uploads and edits a scene, saves a studio picture to the library and as a card, and generates a card photo', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await openPage(page, site, '/library');
    await page.getByText(/还没有角色卡/).waitFor();

    // a scene from disk, renamed in its detail dialog
    await page.getByRole('tab', { name: /场景/ }).click();
    await page.getByText('还没有场景素材').waitFor();
    await page.getByTestId('asset-file-input').setInputFiles(path.join(media, '小卖部.png'));
    await page.getByText('已上传 1 张到场景').waitFor();
    await page.getByRole('tab', { name: '场景 1' }).waitFor();
    await page.getByTestId('asset-tile').filter({ hasText: '小卖部' }).click();
    const detail = page.getByTestId('asset-detail');
    await detail.getByLabel('备注（是谁 / 用途 / 适用剧集…）').fill('县城街口 · 傍晚');
    await detail.getByRole('button', { name: '保存' }).click();
    await page.getByTestId('asset-tile').filter({ hasText: '县城街口 · 傍晚' }).waitFor();
    await page.getByRole('button', { name: '关闭', exact: true }).click();

    // the studio, opened on the scene tab, saves its picture into the scene list
    await page.getByRole('button', { name: 'AI 生图' }).click();
    const studio = page.getByTestId('image-studio');
    await studio.getByText('描述这个场景，直接出背景图').waitFor();
    await studio.getByRole('button', { name: '江南水乡石桥，清晨薄雾' }).click();
    const picture = studio.getByTestId('generated-image').filter({ has: page.getByAltText('生成结果') });
    await picture.first().waitFor({ timeout: 30_000 });
    await picture.first().getByRole('button', { name: '保存到素材库' }).click();
    assert.equal(await picture.first().getByLabel('素材名称').inputValue(), '江南水乡石桥');
    await picture.first().getByRole('button', { name: '确认' }).click();
    await studio.getByText('已存入「场景」').waitFor();
    await page.getByTestId('asset-tile').filter({ hasText: '江南水乡石桥' }).waitFor();
    await bothThemesUnderDialog(page, screenshot, 'library-studio');
    await page.getByRole('button', { name: '关闭', exact: true }).click();

    // the same conversation on the character tab; its picture becomes a card
    await page.getByRole('tab', { name: /角色/ }).click();
    await page.getByRole('button', { name: 'AI 生图' }).click();
    await studio.getByText('江南水乡石桥，清晨薄雾', { exact: true }).waitFor();
    await studio.getByTestId('composer-input').fill('60 岁胖大婶，围裙烫卷发');
    await studio.getByTestId('composer-input').press('Enter');
    const cardPicture = picture.nth(1);
    await cardPicture.waitFor({ timeout: 30_000 });
    await cardPicture.getByRole('button', { name: '存为角色卡' }).click();
    await cardPicture.getByLabel('角色名').fill('王大婶');
    await cardPicture.getByRole('button', { name: '确认' }).click();
    await studio.getByText('已存为角色卡「\u2068王大婶\u2069」').waitFor();
    await page.getByRole('button', { name: '关闭', exact: true }).click();
    await page.getByRole('button', { name: '王大婶' }).waitFor();

    // a card from a photo, then an AI reference image for it
    await page.getByTestId('create-card-input').setInputFiles(path.join(media, '王阿姨.png'));
    const create = page.getByTestId('create-card-dialog');
    await create.getByLabel(/外貌描述串/).fill('50 岁上下，短卷发，碎花衬衫');
    await create.getByRole('button', { name: '上传并建卡' }).click();
    await page.getByRole('button', { name: '王阿姨' }).waitFor();
    await page.getByRole('tab', { name: '角色 2' }).waitFor();

    await page.getByRole('button', { name: '王阿姨' }).click();
    const dialog = page.getByTestId('card-dialog');
    await dialog.getByAltText('王阿姨 主参考').waitFor();
    await dialog.getByRole('button', { name: 'AI 再出一张' }).click();
    await dialog.getByText('2/3').waitFor({ timeout: 30_000 });
    const card = (await api(backend, 'GET', '/character-cards')).find((c) => c.name === '王阿姨');
    assert.equal(card.images.length, 2);
    assert.equal(card.images[0].remark, '本地上传');
    await bothThemesUnderDialog(page, screenshot, 'library-card-dialog');

    // make the generated picture the main reference
    await dialog.getByTitle('点击设为主参考').click();
    await page.waitForFunction(
      async ({ url, token }) => {
        const res = await fetch(`${url}/api/character-cards`, { headers: { 'x-ov-token': token } });
        const list = (await res.json()).data;
        return list.find((c) => c.name === '王阿姨').images[0].remark === 'AI 生成';
      },
      { url: BACKEND_URL, token: backend.token },
    );

    // Tab goes round the dialog, not on to the page behind it
    await dialog.getByRole('button', { name: '删除角色' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '关闭');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), '删除角色');

    // text typed just before Escape is saved all the same
    await dialog.getByLabel(/外貌描述串/).fill('50 岁上下，短卷发，碎花衬衫，围裙');
    await dialog.getByLabel(/外貌描述串/).press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    await until('the appearance typed before Escape to be stored', async () => {
      const cards = await api(backend, 'GET', '/character-cards');
      return cards.find((c) => c.name === '王阿姨').appearance === '50 岁上下，短卷发，碎花衬衫，围裙';
    }, 30_000);
    await page.getByTestId('card-tile').filter({ hasText: '王阿姨' }).getByText('定妆照 2/3').waitFor();
    await bothThemes(page, screenshot, 'library-cards');
    assert.deepEqual(pageErrors.map(String), []);
  });
});
