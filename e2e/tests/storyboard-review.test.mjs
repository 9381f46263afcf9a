// Storyboard workspace and clip review, driven as a user would against the
// real stand-in back end: edit clips, produce, open a clip's review, redo.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch, until } from '../lib/api.mjs';

// Simulated generation runs fast enough for a test.
process.env.OVSERVER_SPEED = '50';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

const clipOf = async (backend, id, clipId) =>
  (await api(backend, 'GET', `/batches/${id}`)).jobs.flatMap((j) => j.clips).find((c) => c.id === clipId);

test('storyboard: edits save, production fills the cards, a QC badge opens the review, and redos are ordered there', TIMEOUT, async () => {
  await withApp({ viewport: { width: 1600, height: 1000 } }, async ({ page, site, backend, screenshot, pageErrors }) => {
    const ready = await readyBatch(backend, {
      name: '雨夜重逢',
      scriptText: SAMPLE_SCRIPT,
      defaults: { mode: 'short_drama', recipeId: 'dialogue', enableTts: true },
    });
    const firstEpisode = ready.jobs[0];
    const first = firstEpisode.clips[0];

    await openPage(page, site, `/tasks/${ready.id}`);
    const cards = page.getByTestId('clip-card');
    await cards.first().waitFor();
    assert.equal(await cards.count(), firstEpisode.clips.length);
    assert.equal(await page.getByTestId('recipe-badge').textContent(), '对话短剧');
    assert.equal(await page.getByTestId('status-badge').textContent(), '待出片');
    assert.deepEqual(await page.getByRole('tab').allTextContents(), ['第1集 重逢', '第2集 真相']);

    // Quick saves go straight to the back end.
    const card = cards.first();
    // A duration the planner did not give, typed with a decimal.
    const typedMs = first.durationMs === 4200 ? 3700 : 4200;
    await card.getByLabel('时长（秒）').fill(String(typedMs / 1000));
    await card.getByLabel('时长（秒）').blur();
    await card.getByLabel('动作脚本').fill('推门 → 停步 → 抬头');
    await card.getByLabel('动作脚本').blur();
    await card.getByLabel('说话人').selectOption({ index: 1 });
    const speaker = await card.getByLabel('说话人').inputValue();
    await card.getByLabel('运镜').selectOption('pan_left');
    await until('the edits to be stored', async () => {
      const c = await clipOf(backend, ready.id, first.id);
      return c.durationMs === typedMs && c.data.motionScript === '推门 → 停步 → 抬头' && c.data.speaker === speaker && c.motion === 'pan_left';
    }, 20_000);
    // The box shows whole seconds once the stored value comes back.
    await page.waitForFunction(
      ([id, shown]) => document.querySelector(`[data-clip-id="${id}"] input[aria-label="时长（秒）"]`)?.value === shown,
      [first.id, String(Math.round(typedMs / 1000))],
    );
    await screenshot('storyboard-planned-dark');

    // Produce the whole task; events and polling fill the cards.
    await page.getByRole('button', { name: '一键出片' }).click();
    await page.getByTestId('status-badge').filter({ hasText: /已完成|部分完成/ }).waitFor({ timeout: 120_000 });
    await card.getByTestId('qc-badge').waitFor({ timeout: 30_000 });
    await card.locator('[data-testid="video-col"] video').waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="keyframe-col"] img')].some((i) => i.complete && i.naturalWidth > 0));

    // A short hover over the keyframe enlarges it; a scroll hides it again.
    await card.getByAltText('片段 1 关键帧').hover();
    await page.getByTestId('hover-preview').waitFor();
    await page.mouse.move(5, 5);
    await page.getByTestId('hover-preview').waitFor({ state: 'detached' });
    await screenshot('storyboard-produced-dark');
    await page.getByTestId('theme-toggle').click();
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    await page.waitForTimeout(400); // colour transitions, for the picture only
    await screenshot('storyboard-produced-light');

    // The clip's QC badge opens the review page at that clip.
    await card.getByTestId('qc-badge').click();
    await page.waitForFunction(([id, clipId]) => location.hash === `#/clips/${id}?clip=${clipId}`, [ready.id, first.id]);
    const position = page.getByTestId('viewer-position');
    await position.filter({ hasText: `片段 01 / ${firstEpisode.clips.length}` }).waitFor();
    await page.getByTestId('viewer-video').waitFor();
    await page.keyboard.press('ArrowRight');
    await position.filter({ hasText: '片段 02' }).waitFor();
    await page.keyboard.press('1');
    await page.getByAltText('片段 2 关键帧').waitFor();
    assert.equal(await page.getByRole('tab', { name: '关键帧' }).getAttribute('aria-selected'), 'true');
    await screenshot('review-light');

    await page.getByRole('button', { name: '重出视频' }).click();
    await page.getByTestId('review-notice').filter({ hasText: '已提交重出视频，生成完成后自动刷新' }).waitFor();
    // The redo runs and the batch settles again; the page follows by itself.
    await until('the redo to finish', async () => (await clipOf(backend, ready.id, firstEpisode.clips[1].id)).status === 'ready');
    await page.getByTestId('side-status').filter({ hasText: '已出片' }).waitFor();
    await page.getByTestId('theme-toggle').click();
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    await page.waitForTimeout(400); // colour transitions, for the picture only
    await screenshot('review-dark');

    // Back to the storyboard, then delete the task with the second click.
    await page.getByRole('button', { name: '去出片' }).click();
    await page.waitForFunction((id) => location.hash === `#/tasks/${id}`, ready.id);
    const del = page.getByTestId('task-workspace').getByTitle('删除该任务及其生成的图片 / 视频 / 音频');
    await del.click();
    // Armed, it names the task it deletes.
    const armed = page.getByRole('button', { name: '确认删除？再点一次' });
    await armed.waitFor();
    assert.match(await armed.getAttribute('title'), /^删除任务「.+」及其生成的图片 \/ 视频 \/ 音频$/);
    assert.equal((await api(backend, 'GET', '/batches')).length, 1);
    await armed.click();
    await page.waitForFunction(() => location.hash === '#/tasks');
    assert.equal((await api(backend, 'GET', '/batches')).length, 0);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('review: a clip whose video file is gone says so on the stage and offers its video redo there', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot }) => {
    const ready = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
    await api(backend, 'POST', `/batches/${ready.id}/start`, {});
    const done = await until('production to end', async () => {
      const b = await api(backend, 'GET', `/batches/${ready.id}`);
      return ['succeeded', 'partial', 'failed'].includes(b.status) && b;
    });
    const clip = done.jobs[0].clips.find((c) => c.status === 'ready' && c.video?.path);
    assert.ok(clip, 'a clip with its video');
    const file = path.isAbsolute(clip.video.path) ? clip.video.path : path.join(backend.workspaceDir, clip.video.path);
    fs.rmSync(file);

    await openPage(page, site, `/clips/${ready.id}?clip=${clip.id}`);
    const stage = page.getByTestId('viewer-placeholder');
    await stage.getByText('视频文件缺失').waitFor({ timeout: 30_000 });
    assert.equal(await page.getByTestId('viewer-video').count(), 0);
    await screenshot('review-missing-video');

    const mark = await backend.requestMark();
    await stage.getByRole('button', { name: '重出视频' }).click();
    await backend.waitForRequest({ method: 'POST', path: `/api/batches/clips/${clip.id}/video` }, { since: mark });
    await page.getByTestId('review-notice').filter({ hasText: '已提交重出视频' }).waitFor();
    // The redone file plays: the stage gets a player again.
    await page.getByTestId('viewer-video').waitFor({ timeout: 120_000 });
  });
});
