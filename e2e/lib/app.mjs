// One browser test's world, on one of two targets (OV_E2E_TARGET):
// - chromium (default): the built page on a loopback server, the stand-in back end
//   started here, chromium with the shell's bridge emulated;
// - shell: the real shell under Xvfb driven through WebDriver, which starts the back end
//   itself and serves the page on ovfw://localhost; its test build, which lets the back
//   end's test probe through.
import fs from 'node:fs';
import path from 'node:path';
import { startBackend } from './backend.mjs';
import { bridgeInitScript } from './bridge.mjs';
import { launchBrowser } from './browser.mjs';
import { serveDist } from './static-server.mjs';
import { ARTIFACTS_DIR } from './paths.mjs';
import { PROBE_ENV, attachProbe } from './probe.mjs';
import { SHELL_ORIGIN, TEST_SHELL_BINARY, launchShell } from './shell.mjs';

export const TARGET = process.env.OV_E2E_TARGET === 'shell' ? 'shell' : 'chromium';

/** A test's `skip` option: skipped on the real shell with the reason given. */
export const chromiumOnly = (reason) => (TARGET === 'shell' ? `chromium only: ${reason}` : false);
/** A test's `skip` option: skipped on chromium with the reason given. */
export const shellOnly = (reason) => (TARGET === 'shell' ? false : `real shell only: ${reason}`);

const noInitScripts = {
  addInitScript() {
    throw new Error('init scripts are not available on the real shell (WebDriver has no such command)');
  },
};

async function withShell(options, body) {
  const { policy, viewport, bridge = true, nullReplies = 0, browserArgs } = options ?? {};
  if (!bridge || nullReplies || browserArgs) {
    throw new Error('the real shell has its own bridge and engine: bridge, nullReplies and browserArgs are chromium only');
  }
  const shell = await launchShell({ policy, viewport, env: PROBE_ENV, binary: TEST_SHELL_BINARY });
  try {
    const { page } = shell;
    const screenshot = async (name) => {
      fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
      const file = path.join(ARTIFACTS_DIR, `shell-${name}.png`);
      await page.screenshot({ path: file });
      return file;
    };
    // Uncaught page errors are reported by chromium only; WebDriver has no event for them.
    const pageErrors = [];
    return await body({ page, context: noInitScripts, backend: attachProbe(shell.backend), site: { url: SHELL_ORIGIN }, screenshot, pageErrors, target: TARGET, shell });
  } finally {
    await shell.stop();
  }
}

/**
 * Runs `body` with {page, backend, site, context, screenshot}. Everything
 * started here is stopped afterwards, also when the body fails.
 */
export async function withApp(options, body) {
  if (TARGET === 'shell') return withShell(options, body);
  const { policy, bridge = true, nullReplies = 0, viewport, browserArgs } = options ?? {};
  const cleanups = [];
  try {
    const site = await serveDist();
    cleanups.push(site.close);
    const backend = attachProbe(await startBackend({ policy, env: PROBE_ENV }));
    cleanups.push(backend.stop);
    const browser = await launchBrowser({ viewport, args: browserArgs });
    cleanups.push(browser.close);
    const { context } = browser;
    if (bridge) {
      await context.addInitScript(bridgeInitScript({ token: backend.token, mediaKey: backend.mediaKey, nullReplies }));
    }
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e));
    const screenshot = async (name) => {
      fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
      const file = path.join(ARTIFACTS_DIR, `${name}.png`);
      await page.screenshot({ path: file });
      return file;
    };
    return await body({ page, context, backend, site, screenshot, pageErrors, target: TARGET });
  } finally {
    for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
  }
}

/**
 * Opens the page at a hash route and waits until the frame is on screen. The page's
 * Resource Timing buffer is made large enough for a whole test (see `waitPageReceived`).
 */
export async function openPage(page, site, route = '/console') {
  await page.goto(`${site.url}/index.html#${route}`);
  await page.locator('aside nav a').first().waitFor({ timeout: 20_000 });
  await page.evaluate(() => performance.setResourceTimingBufferSize(100_000));
}
