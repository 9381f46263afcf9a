import assert from 'node:assert/strict';
import { test } from 'node:test';
import { chromiumOnly, openPage, withApp } from '../lib/app.mjs';
import { BACKEND_URL } from '../lib/backend.mjs';

const NAV_LABELS = ['选题·投料', '筹备·定妆', '分镜·出片', '片段·审片', '成片·交付', '素材库', '音源库', '智能体记忆', '缓存设置'];
// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

/** Records content-security-policy violations from the first script on. */
const CSP_WATCH = `window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + e.sourceFile));`;

const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains('dark'));

test('the frame renders with every nav label; the page’s own requests carry the token and succeed', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    const since = await backend.requestMark();
    await openPage(page, site, '/');

    // The bare address opens the console (the redirect may land a moment after the frame).
    await page.waitForFunction(() => location.hash === '#/console');
    assert.equal(new URL(await page.url()).hash, '#/console');
    assert.deepEqual(await page.locator('aside nav a').allTextContents(), NAV_LABELS);
    assert.equal(await page.getByText('提示词', { exact: true }).count(), 0);
    assert.equal(await page.locator('aside').getByText('Orvane', { exact: true }).count(), 1);
    assert.equal(await page.title(), 'Orvane');
    assert.equal(await page.locator('html').getAttribute('lang'), 'zh-CN');

    const policy = await backend.waitForRequest({ method: 'GET', path: '/api/app/policy', finished: true }, { since });
    assert.equal(policy.status, 200);
    assert.equal(policy.token, 'valid');
    // Every request the page has had answered so far (preflights aside) carried the token and succeeded.
    const sent = (await backend.requests({ finished: true }, { since })).filter((r) => r.method !== 'OPTIONS');
    assert.deepEqual(sent.filter((r) => r.token !== 'valid' || r.status >= 400).map((r) => `${r.method} ${r.path} ${r.token} ${r.status}`), []);

    // The dev-only page opens by its address; a task address highlights its section.
    await page.goto(`${site.url}/index.html#/tasks/some-task`);
    await page.locator('nav a[aria-current="page"]', { hasText: '分镜·出片' }).waitFor();
    assert.deepEqual(await page.locator('nav a[aria-current="page"]').allTextContents(), ['分镜·出片']);
    await page.goto(`${site.url}/index.html#/prompts`);
    await page.getByRole('heading', { name: '提示词' }).waitFor();
    assert.equal(await page.locator('nav a[aria-current="page"]').count(), 0);
    await screenshot('frame-dark');
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('no content-security-policy violation from the first script on', { ...TIMEOUT, skip: chromiumOnly("it installs a script before the page's own, which WebDriver cannot") }, async () => {
  await withApp({}, async ({ page, context, site }) => {
    await context.addInitScript(CSP_WATCH);
    await openPage(page, site, '/');
    await page.goto(`${site.url}/index.html#/tasks/some-task`);
    await page.locator('nav a[aria-current="page"]', { hasText: '分镜·出片' }).waitFor();
    await page.goto(`${site.url}/index.html#/prompts`);
    await page.getByRole('heading', { name: '提示词' }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  });
});

test('a request without the token is refused; media opens with the media key alone', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend }) => {
    await openPage(page, site);
    const statuses = await page.evaluate(async ({ base, mediaKey }) => {
      // XMLHttpRequest bypasses the page's fetch wrapper, so no token is added.
      const xhr = (url) =>
        new Promise((resolve) => {
          const r = new XMLHttpRequest();
          r.open('GET', url);
          r.onloadend = () => resolve(r.status);
          r.send();
        });
      return {
        bare: await xhr(`${base}/api/app/policy`),
        viaPage: (await fetch(`${base}/api/app/policy`)).status,
        ping: await xhr(`${base}/api/ping`),
        mediaNoKey: await xhr(`${base}/api/media?path=nope.png`),
        mediaWrongKey: await xhr(`${base}/api/media?path=nope.png&mk=wrong`),
        mediaKeyMissingFile: await xhr(`${base}/api/media?path=nope.png&mk=${encodeURIComponent(mediaKey)}`),
      };
    }, { base: BACKEND_URL, mediaKey: backend.mediaKey });
    assert.equal(statuses.bare, 403);
    assert.equal(statuses.viaPage, 200);
    assert.equal(statuses.ping, 200);
    assert.equal(statuses.mediaNoKey, 403);
    assert.equal(statuses.mediaWrongKey, 403);
    assert.notEqual(statuses.mediaKeyMissingFile, 403);

    // Preflights as the shell's page and a loopback page send them pass; a foreign origin does not.
    for (const [origin, allowed] of [
      ['ovfw://localhost', true],
      ['http://ovfw.localhost', false],  // the Windows page's origin, not this platform's
      [site.url, true],
      ['https://example.com', false],
    ]) {
      const pre = await fetch(`${BACKEND_URL}/api/app/policy`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'content-type,x-ov-token' },
      });
      const allowOrigin = pre.headers.get('access-control-allow-origin');
      assert.equal(allowOrigin === origin, allowed, origin);
      if (allowed) assert.match(pre.headers.get('access-control-allow-headers') ?? '', /x-ov-token/i, origin);
    }
  });
});

test('the theme toggle flips the root class and the choice survives a reload', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, screenshot }) => {
    await openPage(page, site);
    assert.equal(await isDark(page), true, 'dark by default');
    const toggle = page.getByTitle('切换暗/亮主题');

    await toggle.click();
    assert.equal(await isDark(page), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('ov-theme')), 'light');
    await page.reload();
    await page.locator('aside nav a').first().waitFor();
    assert.equal(await isDark(page), false, 'light after reload');
    await screenshot('frame-light');

    await toggle.click();
    assert.equal(await isDark(page), true);
    await page.reload();
    await page.locator('aside nav a').first().waitFor();
    assert.equal(await isDark(page), true, 'dark after reload');
  });
});

test('dark colours follow the root class, never the system scheme', { ...TIMEOUT, skip: chromiumOnly(
  'it emulates the system colour scheme, which WebDriver cannot') }, async () => {
  await withApp({}, async ({ page, site }) => {
    await openPage(page, site);
    const bodyColour = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const setRoot = (dark) => page.evaluate((d) => document.documentElement.classList.toggle('dark', d), dark);

    await page.emulateMedia({ colorScheme: 'light' });
    await setRoot(true);
    assert.equal(await bodyColour(), 'rgb(18, 20, 26)');
    await page.emulateMedia({ colorScheme: 'dark' });
    await setRoot(false);
    assert.equal(await bodyColour(), 'rgb(247, 248, 250)');
  });
});

test('the policy banner follows the stand-in’s switches, refreshed on window focus', TIMEOUT, async () => {
  await withApp({ policy: { killSwitch: { ai: true, render: true, message: '' } } }, async ({ page, site, backend, screenshot }) => {
    await openPage(page, site);
    const banner = page.getByTestId('policy-banner');
    await banner.waitFor();
    assert.match(await banner.textContent(), /^AI 生成 \/ 出片服务已临时停止。我们正在处理/);
    await screenshot('banner-service-stopped');

    backend.setPolicy({ minVersion: '9.0.0' });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForFunction(() => document.querySelector('[data-testid="policy-banner"]')?.dataset.tone === 'sky');
    assert.equal(
      await banner.textContent(),
      '当前版本 1.0.14 已停止服务请升级到 9.0.0 或更高版本后继续使用（云端功能会拒绝旧版本请求）。',
    );

    backend.setPolicy({});
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await banner.waitFor({ state: 'detached' });
  });
});

test('credentials that arrive late still reach every request', { ...TIMEOUT, skip: chromiumOnly("the emulated bridge answers null first; the shell's real bridge cannot be told to") }, async () => {
  await withApp({ nullReplies: 3 }, async ({ page, site, backend }) => {
    const policyReply = page.waitForResponse((r) => r.url() === `${BACKEND_URL}/api/app/policy`);
    await openPage(page, site);
    const res = await policyReply;
    assert.equal(res.status(), 200);
    assert.equal((await res.request().allHeaders())['x-ov-token'], backend.token);
    const calls = await page.evaluate(() => window.__OVFW__.calls.filter((c) => c === 'local_api_credentials').length);
    assert.equal(calls, 4);
  });
});

test('outside the shell the page renders, asks nothing and sends no token', { ...TIMEOUT, skip: chromiumOnly("it runs the page without the shell's bridge") }, async () => {
  await withApp({ bridge: false }, async ({ page, site }) => {
    const policyReply = page.waitForResponse((r) => r.url() === `${BACKEND_URL}/api/app/policy`);
    await openPage(page, site);
    const res = await policyReply;
    assert.equal(res.status(), 403);
    assert.equal((await res.request().allHeaders())['x-ov-token'], undefined);
    assert.equal(await page.getByTestId('policy-banner').count(), 0);
  });
});
