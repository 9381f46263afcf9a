import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, readyBatch, until } from '../lib/api.mjs';
import { BACKEND_URL } from '../lib/backend.mjs';

// The back end dies while the app is open: one lasting notice names it and offers the
// restart, load errors say it in the page's words and offer no retry. On the real shell the
// shell's own watch tells the page; on chromium the test tells it the way the shell does.

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

/** Kills the back end at once (and what it started), found by its per-launch token. */
function killBackend(token) {
  const mark = `OV_LOCAL_TOKEN=${token}`;
  let killed = 0;
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    let env;
    try {
      env = fs.readFileSync(`/proc/${name}/environ`, 'latin1');
    } catch {
      continue; // gone meanwhile, or not ours to read
    }
    if (!env.split('\0').includes(mark)) continue;
    try {
      process.kill(Number(name), 'SIGKILL');
      killed += 1;
    } catch {
      // ended on its own meanwhile
    }
  }
  assert.ok(killed > 0, 'no back-end process found');
}

async function answers(url) {
  try {
    return (await fetch(url)).status === 200;
  } catch {
    return false;
  }
}

/** The alerts the page shows now (a screen reader announces each). */
const alertCount = (page) => page.evaluate(() => [...document.querySelectorAll('[role="alert"]')].filter((el) => el.getClientRects().length > 0).length);

test('the back end ending under the app: one lasting notice with the restart, lists shown as unavailable, no actions, no engine words', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, target, screenshot }) => {
    const task = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
    await openPage(page, site, `/tasks/${task.id}`);
    const startAll = page.getByRole('button', { name: '一键出片' });
    await startAll.waitFor();
    await page.getByTestId('task-count').waitFor();
    assert.equal(await startAll.isDisabled(), false);
    assert.equal(await page.getByTestId('backend-gone').count(), 0);

    killBackend(backend.token);
    await until('the back end to be gone', async () => !(await answers(`${BACKEND_URL}/api/ping`)));
    if (target === 'chromium') await page.evaluate(() => window.__OVFW__.__emit('backend-exited', {}));

    const notice = page.getByTestId('backend-gone');
    await notice.waitFor({ timeout: 30_000 });
    assert.match(await notice.textContent(), /本地后台服务已退出/);

    // The list read before the end is not passed off as current, and nothing is offered that needs the back end.
    const unavailable = page.getByTestId('load-failed').filter({ hasText: '任务列表无法加载' });
    await unavailable.waitFor();
    assert.equal(await page.getByTestId('task-count').count(), 0);
    assert.equal(await page.getByText('还没有任务').count(), 0);
    assert.equal(await startAll.isDisabled(), true);
    assert.equal(await alertCount(page), 1, 'the lasting notice is the one alert');
    await screenshot('backend-gone-storyboard');

    // Every page opened now says its load failed, once, in Chinese only, with no retry and no action.
    const pages = [
      { nav: '素材库', shot: 'library' },
      { nav: '智能体记忆', shot: 'memory' },
      { nav: '缓存设置', shot: 'cache', off: '刷新' },
      { nav: '成片·交付', shot: 'results', off: '刷新' },
      { nav: '分镜·出片', shot: 'tasks' },
    ];
    for (const { nav, shot, off } of pages) {
      await page.locator('aside nav a', { hasText: nav }).click();
      await page.locator('h1', { hasText: nav }).waitFor();
      const failed = page.getByTestId('load-failed').first();
      await failed.waitFor({ timeout: 30_000 });
      const text = await failed.textContent();
      assert.match(text, /无法加载/, nav);
      assert.doesNotMatch(text, /Load failed|Failed to fetch|NetworkError|[A-Za-z]{4,}/, nav);
      assert.equal(await page.getByText('本地后台服务已退出，请重启应用').count(), 0, `${nav}: no second notice`);
      assert.equal(await page.getByRole('button', { name: '重试' }).count(), 0, nav);
      assert.equal(await alertCount(page), 1, `${nav}: the lasting notice is the one alert`);
      if (off) assert.equal(await page.getByRole('button', { name: off }).isDisabled(), true, `${nav}: ${off}`);
      assert.equal(await notice.count(), 1, 'the notice stays over every page');
      await screenshot(`backend-gone-${shot}`);
    }

    const restart = page.getByRole('button', { name: '重启应用' });
    if (target === 'chromium') {
      await restart.click();
      await page.waitForFunction(() => window.__OVFW__.calls.includes('plugin:process|restart'));
    } else {
      // The shell replaces itself, so the driver loses the page under a click command: the
      // page clicks once the command has returned. The new shell starts a new back end.
      await restart.evaluate((button) => setTimeout(() => button.click(), 100));
      await until('a new back end after the restart', () => answers(`${BACKEND_URL}/api/ping`), 120_000);
    }
  });
});
