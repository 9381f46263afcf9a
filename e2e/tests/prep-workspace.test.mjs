// Preparation workspace driven as a user would against the real stand-in:
// automatic binding by name, creating a card for a need, generating a
// missing image, the audit with its fix run, the lip-sync audio, and
// starting production.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch, upload } from '../lib/api.mjs';

process.env.OVSERVER_SPEED = '50';

const TIMEOUT = { timeout: 300_000 };


test('prep workspace: binds by name, creates a card, generates, audits and fixes, then starts production', TIMEOUT, async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-prep-'));
  try {
    const png = path.join(tmp, 'scene.png');
    const wav = path.join(tmp, 'song.wav');
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=teal:s=160x120', '-frames:v', '1', png]);
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', wav]);

    await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
      // Library material named like what planning will ask for.
      await upload(backend, `/assets/upload?type=scene&name=${encodeURIComponent('第1集 重逢·主场景')}`, png, 'image/png');
      await api(backend, 'POST', '/character-cards', { name: '林夏', appearance: '二十多岁，短发', images: [] });
      const batch = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT, defaults: { style: '胶片感' } });
      const needs = batch.assetPlan.needs;
      assert.deepEqual(needs.character.map((n) => n.name).sort(), ['林夏', '陈默']);

      await openPage(page, site, `/prep/${batch.id}`);
      const workspace = page.getByTestId('prep-workspace');
      await workspace.waitFor();
      const needCard = (name) => page.locator(`[data-testid="need-card"][data-need="${name}"]`);
      const castRow = (name) => page.locator(`[data-testid="cast-row"][data-need="${name}"]`);

      // Automatic binding by name, without a click.
      await needCard('第1集 重逢·主场景').getByLabel('已落实').waitFor();
      await castRow('林夏').getByText('由「林夏」出演').waitFor();
      await castRow('陈默').getByText('待落实').waitFor();
      await page.getByTestId('prep-status-line').filter({ hasText: '已落实 2/5 项' }).waitFor();
      await page.getByTestId('stage-stepper').getByRole('link', { name: /分镜·出片/ }).waitFor();

      // A card for the unbound character, created in place.
      await castRow('陈默').getByRole('button', { name: '建角色卡' }).click();
      const create = page.getByTestId('create-card-dialog');
      await create.getByLabel('角色名（分镜里用的称呼）').fill('角色2');
      await create.getByText('「角色2」这类占位名不能用', { exact: false }).waitFor();
      assert.equal(await create.getByRole('button', { name: '建这张卡' }).isDisabled(), true);
      await create.getByLabel('角色名（分镜里用的称呼）').fill('陈默');
      await create.getByRole('button', { name: '建这张卡' }).click();
      await castRow('陈默').getByText('由「陈默」出演').waitFor();
      await page.getByTestId('cast-warnings').getByText('陈默', { exact: true }).waitFor();

      // One-click generation of the other scene; the poller brings the result in.
      await needCard('第2集 真相·主场景').getByRole('button', { name: '一键生图' }).click();
      await needCard('第2集 真相·主场景').getByLabel('已落实').waitFor({ timeout: 60_000 });

      // Lip-sync audio.
      await page.getByTestId('lip-sync-input').setInputFiles(wav);
      // Bound once saved (the upload's progress line names the file before that).
      await page.getByTestId('lip-sync').getByText('已绑定').waitFor();
      await page.getByTestId('lip-sync').getByText('song.wav').waitFor();
      const withAudio = await api(backend, 'GET', `/batches/${batch.id}`);
      assert.equal(withAudio.defaults.lipSyncAudio.name, 'song.wav');
      assert.equal(withAudio.defaults.lipSyncAudio.mimeType, 'audio/wav');

      await page.evaluate(() => document.documentElement.classList.remove('dark'));
      await page.getByTestId('prep-workspace').locator('div.overflow-y-auto').first().evaluate((el) => el.scrollTo(0, 0));
      await screenshot('prep-workspace-light');

      // Audit, then let it fix what it can; the second report replaces the first.
      await page.getByRole('button', { name: 'AI 质检' }).click();
      const dialog = page.getByTestId('audit-dialog');
      await dialog.waitFor();
      const fixButton = dialog.getByRole('button', { name: /一键优化/ });
      await fixButton.waitFor();
      await screenshot('prep-audit');
      await fixButton.click();
      // The run asks for batch-styled references; they show once the jobs end.
      await castRow('林夏').getByText('本批画风').waitFor({ timeout: 60_000 });
      await page.waitForFunction(() => !document.querySelector('[data-testid="fix-progress"]'));
      await dialog.getByRole('button', { name: '关闭' }).click();
      await dialog.waitFor({ state: 'detached' });

      await page.evaluate(() => document.documentElement.classList.add('dark'));
      await page.mouse.move(0, 0);
      await screenshot('prep-workspace-dark');

      // Library picker for the scene: swap to nothing, then back.
      await needCard('第1集 重逢·主场景').getByRole('button', { name: '换一张' }).click();
      const picker = page.getByTestId('asset-picker');
      await picker.getByTestId('asset-tile').first().waitFor();
      await picker.getByText('主参考', { exact: true }).waitFor();
      await screenshot('prep-asset-picker');
      await picker.getByRole('button', { name: '取消' }).click();

      await page.getByRole('button', { name: '开始生产' }).click();
      await page.waitForFunction((id) => location.hash === `#/tasks/${id}`, batch.id);
      assert.deepEqual(pageErrors, []);
    });
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});

test('prep workspace: at the smallest window the task name is not cut by the stage stepper', TIMEOUT, async () => {
  await withApp({ viewport: { width: 1280, height: 800 } }, async ({ page, site, backend }) => {
    const batch = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT });
    await openPage(page, site, `/prep/${batch.id}`);
    const name = page.getByTestId('prep-workspace').locator('header h2');
    await name.filter({ hasText: '雨夜重逢' }).waitFor();
    assert.deepEqual(await name.evaluate((h) => [h.scrollWidth <= h.clientWidth, h.clientWidth > 0]), [true, true]);
  });
});
