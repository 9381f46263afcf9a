import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, readyBatch, until } from '../lib/api.mjs';
import { BACKEND_URL } from '../lib/backend.mjs';
import { attachProbe } from '../lib/probe.mjs';
import { startStranger } from '../lib/stranger.mjs';

// The back end dies while the app is open: one lasting notice names it and offers the
// restart, load errors say it in the page's words and offer no retry. On the real shell the
// shell's own watch tells the page; on chromium the test tells it the way the shell does.

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

/** The ids and tokens of the running back-end processes (each carries its per-launch token). */
function backendProcesses() {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    let env;
    try {
      env = fs.readFileSync(`/proc/${name}/environ`, 'latin1');
    } catch {
      continue; // gone meanwhile, or not ours to read
    }
    const token = env.split('\0').find((v) => v.startsWith('OV_LOCAL_TOKEN='));
    if (token) found.push({ pid: Number(name), token: token.slice('OV_LOCAL_TOKEN='.length) });
  }
  return found;
}

/** Kills the back end at once (and what it started), found by its per-launch token. */
function killBackend(token) {
  let killed = 0;
  for (const { pid } of backendProcesses().filter((p) => p.token === token)) {
    try {
      process.kill(pid, 'SIGKILL');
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
      // The new back end has credentials of its own, and the page of the new process got them.
      // (Other programs on this machine may run back ends too: ours is the one on our port.)
      await assert.rejects(attachProbe({ token: backend.token }).requestMark(), /403/);
      let fresh;
      for (const { token } of backendProcesses()) {
        const probe = attachProbe({ token });
        if (await probe.requestMark().then(() => true, () => false)) fresh = probe;
      }
      assert.ok(fresh, 'no back end with new credentials on the port after the restart');
      await fresh.waitForRequest((e) => e.path.startsWith('/api/') && e.path !== '/api/ping' && e.token === 'valid');
      // Preflights carry no token by nature, nor do the shell's own control requests (the ping and
      // the boot handshake, proven by their challenge); every request of the page carries the new one.
      const pageRequest = (e) => e.method !== 'OPTIONS' && e.path !== '/api/ping' && !e.path.startsWith('/api/internal/');
      assert.deepEqual(await fresh.requests((e) => e.token !== 'valid' && pageRequest(e)), []);
    }
  });
});

// Another program takes the port right after the back end died. From then on the page sends
// it nothing: no request, no socket reconnect, no media load, nor after a reload of the page,
// nor at the app's exit; the shell no longer hands out the dead launch's credentials.
test('after the back end ended, nothing reaches another program on its port', TIMEOUT, async () => {
  let stranger;
  try {
    await withApp({}, async ({ page, site, backend, target }) => {
      const ready = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
      // The task's workspace keeps the event channel open.
      await openPage(page, site, `/tasks/${ready.id}`);
      await page.locator(`[data-clip-id="${ready.jobs[0].clips[0].id}"]`).waitFor();

      killBackend(backend.token);
      if (target === 'chromium') {
        await until('the back end to be gone', async () => !(await answers(`${BACKEND_URL}/api/ping`)));
        await page.evaluate(() => window.__OVFW__.__emit('backend-exited', {}));
      }
      stranger = await startStranger();
      await page.getByTestId('backend-gone').waitFor({ timeout: 30_000 });
      assert.equal(await page.evaluate(() => window.__OVFW__.invoke('local_api_credentials')), null);

      const sidebarLink = (name) => page.locator('nav:not([data-testid="stage-stepper"])').getByRole('link', { name, exact: true });
      // The list the page can no longer read says so (it never passes for an empty one).
      const unavailable = () => page.getByTestId('load-failed').filter({ hasText: '任务列表无法加载' }).waitFor({ timeout: 30_000 });
      await sidebarLink('素材库').click();
      await sidebarLink('选题·投料').click();
      await sidebarLink('分镜·出片').click();
      await unavailable();
      // A media address built before the end (a lazy thumbnail scrolled into view later, a
      // player's source) loads nothing from the port either.
      const failed = await page.evaluate(async (url) => {
        const loads = [new Image(), document.createElement('video')].map((el) => {
          const outcome = new Promise((resolve) => {
            el.onload = el.onloadeddata = () => resolve('loaded');
            el.onerror = () => resolve('failed');
          });
          el.src = url;
          return outcome;
        });
        return Promise.all(loads);
      }, `${BACKEND_URL}/api/media?path=a.png&mk=${backend.mediaKey}`);
      assert.deepEqual(failed, ['failed', 'failed']);
      // A page loaded after the end learns it from the shell before it sends anything.
      await page.reload();
      await page.getByTestId('backend-gone').waitFor({ timeout: 30_000 });
      await sidebarLink('筹备·定妆').click();
      await sidebarLink('分镜·出片').click();
      await unavailable();
      assert.equal(await page.evaluate(() => window.__OVFW__.invoke('local_api_credentials')), null);
    });
    // The app has ended too (on the real shell: its exit handling).
    assert.equal(stranger.connections, 0, `reached the program on the port:\n${stranger.seen.join('\n')}`);
  } finally {
    await stranger?.close();
  }
});
