// The whole road a new user walks, from the console to a finished episode that plays:
// script → director's questions → cost preview → batch → preparation → storyboard with
// production → a clip's review → results, where the clip and the episode's video play.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { openCard } from '../lib/console.mjs';

// Simulated generation runs fast; streaming stays slow enough to be seen.
process.env.OVSERVER_SPEED ??= '20';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 480_000 };
const WAIT = { timeout: 90_000 };

const SCRIPT_NAME = '雨夜重逢.txt';
const SCRIPT_TEXT = [
  '第1集 重逢',
  '林夏：你终于回来了。',
  '陈默：我回来了。',
  '窗外的雨越下越大，收银台上的旧照片被风吹落在地。',
].join('\n');

/** Starts the video muted and waits until its clock moves; answers what the element reports. */
async function plays(page, selector) {
  await page.waitForFunction((sel) => (document.querySelector(sel)?.readyState ?? 0) >= 2, selector, WAIT);
  const started = await page.evaluate(async (sel) => {
    const video = document.querySelector(sel);
    video.muted = true;
    try {
      await video.play();
      return 'playing';
    } catch (e) {
      return String(e);
    }
  }, selector);
  assert.equal(started, 'playing', selector);
  await page.waitForFunction((sel) => document.querySelector(sel).currentTime > 0.5, selector, WAIT);
  return page.evaluate((sel) => {
    const v = document.querySelector(sel);
    return { duration: v.duration, width: v.videoWidth, height: v.videoHeight, error: v.error?.code ?? null };
  }, selector);
}

const playedWell = (video) => video.error === null && video.duration > 0 && video.width > 0 && video.height > 0;

test('from the console to a finished episode: a clip and the episode play', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, screenshot, pageErrors }) => {
    await openPage(page, site, '/console');
    await page.getByText('还没有文案').waitFor();
    await page.getByTestId('script-import-input').setInputFiles([
      { name: SCRIPT_NAME, mimeType: 'text/plain', buffer: Buffer.from(SCRIPT_TEXT, 'utf8') },
    ]);
    await page.getByText('用《雨夜重逢》开聊').waitFor();
    await page.getByTestId('suggestion-chip').click();

    // The director's questions: recipe, preparation, brief, then the cost preview.
    let card = await openCard(page, 'choice', WAIT);
    await card.getByRole('button', { name: /多角色剧情短剧/ }).click();
    card = await openCard(page, 'choice', WAIT);
    await card.getByRole('button', { name: /场景/ }).click();
    await card.getByRole('button', { name: /确认选择/ }).click();
    card = await openCard(page, 'form', WAIT);
    await card.getByRole('button', { name: '提交' }).click();
    card = await openCard(page, 'cost_preview', WAIT);
    await page.waitForFunction(() => !document.querySelector('[data-testid="repricing"]'), null, WAIT);
    await card.getByRole('button', { name: '确认投产' }).click();

    // The batch is planned; on to preparation, then production.
    const strip = page.locator('[data-testid="batch-strip"][data-stage="ready"]');
    await strip.waitFor({ timeout: 180_000 });
    await screenshot('road-console');
    await strip.getByRole('button', { name: /前往筹备·定妆/ }).click();
    await page.getByTestId('prep-workspace').waitFor(WAIT);
    await page.getByRole('button', { name: '开始生产' }).click();
    await page.waitForFunction(() => /^#\/tasks\/[^/?]+$/.test(location.hash), null, WAIT);
    await page.getByTestId('status-badge').filter({ hasText: /已完成|部分完成/ }).waitFor({ timeout: 240_000 });
    await screenshot('road-storyboard');

    // A produced clip's review: it plays.
    await page.getByTestId('clip-card').first().getByTestId('qc-badge').click();
    await page.waitForFunction(() => location.hash.startsWith('#/clips/'), null, WAIT);
    await page.getByTestId('viewer-video').waitFor(WAIT);
    const clip = await plays(page, '[data-testid="viewer-video"]');
    assert.ok(playedWell(clip), JSON.stringify(clip));
    await screenshot('road-review-playing');

    // The results page lists the episode; its preview plays.
    await page.locator('nav:not([data-testid="stage-stepper"])').getByRole('link', { name: '成片·交付', exact: true }).click();
    const episode = page.getByTestId('episode-card').first();
    await episode.waitFor(WAIT);
    await episode.click();
    await page.getByRole('dialog').locator('video').waitFor({ state: 'attached' });
    const film = await plays(page, '[role="dialog"] video');
    assert.ok(playedWell(film), JSON.stringify(film));
    await screenshot('road-results-playing');
    assert.deepEqual(pageErrors.map(String), []);
  });
});
