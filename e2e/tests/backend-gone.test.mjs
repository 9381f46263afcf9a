import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { until } from '../lib/api.mjs';
import { openPage, withApp } from '../lib/app.mjs';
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

test('the back end ending under the app: one lasting notice with the restart, no retries, no engine words', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, target, screenshot }) => {
    await openPage(page, site, '/tasks');
    await page.getByText('还没有任务').waitFor();
    assert.equal(await page.getByTestId('backend-gone').count(), 0);

    killBackend(backend.token);
    await until('the back end to be gone', async () => !(await answers(`${BACKEND_URL}/api/ping`)));
    if (target === 'chromium') await page.evaluate(() => window.__OVFW__.__emit('backend-exited', {}));

    const notice = page.getByTestId('backend-gone');
    await notice.waitFor({ timeout: 30_000 });
    assert.match(await notice.textContent(), /本地后台服务已退出/);

    // A page opened now fails to load: it says why in Chinese only and offers no retry.
    await page.locator('aside nav a', { hasText: '选题·投料' }).click();
    await page.locator('aside nav a', { hasText: '分镜·出片' }).click();
    const failure = page.getByText('任务列表加载失败');
    await failure.waitFor({ timeout: 30_000 });
    const text = await failure.textContent();
    assert.match(text, /本地后台服务已退出，请重启应用/);
    assert.doesNotMatch(text, /Load failed|Failed to fetch|NetworkError|[A-Za-z]{4,}/);
    assert.equal(await page.getByRole('button', { name: '重试' }).count(), 0);
    assert.equal(await notice.count(), 1, 'the notice stays over every page');
    await screenshot('backend-gone');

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
