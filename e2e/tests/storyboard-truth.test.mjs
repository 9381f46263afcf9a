// The storyboard shows the truth and keeps the user's work, driven against the
// real stand-in: a plan paused without episodes, a library keyframe picked
// right after an edit, the bound-asset tile's previews, and re-planning.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch, until, upload } from '../lib/api.mjs';
import { REPO_ROOT } from '../lib/paths.mjs';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };
const PICTURE = path.join(REPO_ROOT, 'ovserver', 'assets', 'placeholder.png');

const clipOf = async (backend, id, clipId) =>
  (await api(backend, 'GET', `/batches/${id}`)).jobs.flatMap((j) => j.clips).find((c) => c.id === clipId);

test('storyboard: a task paused while it plans its first episodes shows as paused', TIMEOUT, async () => {
  // Planning takes half a minute here, long enough to pause it midway.
  process.env.OVSERVER_SPEED = '0.05';
  await withApp({}, async ({ page, site, backend, pageErrors }) => {
    const created = await api(backend, 'POST', '/batches', { name: '半路暂停', scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
    await openPage(page, site, `/tasks/${created.id}`);
    await page.getByRole('button', { name: '生成本集分镜' }).click();
    const badge = page.getByTestId('status-badge');
    await badge.filter({ hasText: '分镜生成中' }).waitFor();
    await page.getByText('AI 正在拆解分镜…').waitFor();

    await api(backend, 'POST', `/batches/${created.id}/cancel`, {});
    assert.equal((await api(backend, 'GET', `/batches/${created.id}`)).status, 'paused');
    await badge.filter({ hasText: '已暂停' }).waitFor({ timeout: 20_000 });
    await page.getByText('分镜还没生成').waitFor();
    assert.equal(await page.getByRole('button', { name: '生成本集分镜' }).isEnabled(), true);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('storyboard: a library keyframe keeps an edit made just before; bound tiles preview; re-planning asks first', TIMEOUT, async () => {
  process.env.OVSERVER_SPEED = '50';
  await withApp({ viewport: { width: 1600, height: 1000 } }, async ({ page, site, backend, screenshot, pageErrors }) => {
    const ready = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
    const first = ready.jobs[0].clips[0];
    const street = await upload(backend, `/assets/upload?type=scene&name=${encodeURIComponent('夜雨街口')}`, PICTURE, 'image/png');
    const face = await upload(backend, `/assets/upload?type=character&name=${encodeURIComponent('林夏-定妆')}`, PICTURE, 'image/png');
    const card = await api(backend, 'POST', '/character-cards', { name: '林夏', appearance: '短发', images: [{ path: face.files[0].path }] });
    await api(backend, 'PATCH', `/batches/${ready.id}/asset-plan`, { cast: { 林夏: card.id } });
    const since = await backend.requestMark();
    const planRequests = () => backend.requests({ method: 'POST', path: `/api/batches/${ready.id}/plan` }, { since });

    await openPage(page, site, `/tasks/${ready.id}`);
    const clipCard = page.locator(`[data-clip-id="${first.id}"]`);
    await clipCard.waitFor();

    // Type a motion script and go straight for a library keyframe: the click saves the script.
    await clipCard.getByLabel('动作脚本').fill('推门 → 停步 → 抬头');
    await clipCard.getByRole('button', { name: '选素材库图' }).first().click();
    await page.getByRole('dialog').getByAltText('夜雨街口').click();
    const picked = await until('the library keyframe', async () => {
      const c = await clipOf(backend, ready.id, first.id);
      return c.status === 'image_ready' && c.image?.path && c;
    }, 60_000);
    assert.equal(picked.data.keyframeSource, `asset:${street.files[0].path}`);
    assert.equal(picked.data.motionScript, '推门 → 停步 → 抬头');

    // The bound character tile: a hover enlarges it, a click previews it, and its actions stay reachable.
    const tile = clipCard.locator('[data-testid="asset-tile"][data-kind="character"][data-state="bound"]');
    await tile.waitFor();
    await tile.hover();
    await page.getByTestId('hover-preview').waitFor();
    await screenshot('storyboard-tile-hover');
    await tile.click();
    const preview = page.getByRole('dialog').filter({ has: page.getByTestId('media-preview') });
    await preview.getByText('角色「林夏」').waitFor();
    await preview.getByRole('button', { name: '关闭' }).click();
    await preview.waitFor({ state: 'detached' });
    await tile.hover();
    await tile.getByRole('button', { name: '更换' }).click();
    await page.getByRole('dialog').getByText('为「\u2068林夏\u2069」选角色卡').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();

    // Re-planning destroys every clip: the first click only asks, naming how many.
    const clipCount = ready.jobs.reduce((n, j) => n + j.clips.length, 0);
    const replan = page.getByRole('button', { name: /重新生成分镜|再点一次/ });
    await replan.click();
    await page.getByRole('button', { name: `覆盖 ${clipCount} 个片段？再点一次` }).waitFor();
    assert.deepEqual(await planRequests(), []);
    assert.equal((await clipOf(backend, ready.id, first.id))?.id, first.id);
    await replan.click();
    await until('the re-planned storyboard', async () => !(await clipOf(backend, ready.id, first.id)), 60_000);
    assert.equal((await planRequests()).length, 1);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('storyboard: another episode opens at its first clip, wherever the previous one was scrolled to', TIMEOUT, async () => {
  process.env.OVSERVER_SPEED = '50';
  await withApp({ viewport: { width: 1280, height: 800 } }, async ({ page, site, backend, pageErrors }) => {
    const lines = (n) => Array.from({ length: 8 }, (_, i) => `林夏：第${n}集第${i + 1}句。`).join('\n');
    const ready = await readyBatch(backend, { name: '两集长分镜', scriptText: `第1集 起\n${lines(1)}\n第2集 承\n${lines(2)}`, defaults: { mode: 'short_drama' } });
    assert.equal(ready.jobs.length, 2);
    await openPage(page, site, `/tasks/${ready.id}`);
    await page.locator(`[data-clip-id="${ready.jobs[0].clips[0].id}"]`).waitFor();

    // Read down to the end of the first episode.
    const scrollTop = () => page.evaluate(() => document.querySelector('[data-testid="clip-card"]').closest('.overflow-y-auto').scrollTop);
    await page.evaluate(() => {
      const scroller = document.querySelector('[data-testid="clip-card"]').closest('.overflow-y-auto');
      scroller.scrollTop = scroller.scrollHeight;
    });
    await until('the storyboard to scroll', async () => (await scrollTop()) > 0, 10_000);

    await page.getByRole('tab', { name: '第2集' }).click();
    await page.locator(`[data-clip-id="${ready.jobs[1].clips[0].id}"]`).waitFor();
    assert.equal(await scrollTop(), 0);
    assert.deepEqual(pageErrors.map(String), []);
  });
});
