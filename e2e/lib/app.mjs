// One browser test's world: the built page on a loopback server, the real
// stand-in back end, and chromium with the shell's bridge emulated.
import fs from 'node:fs';
import path from 'node:path';
import { startBackend } from './backend.mjs';
import { bridgeInitScript } from './bridge.mjs';
import { launchBrowser } from './browser.mjs';
import { serveDist } from './static-server.mjs';
import { ARTIFACTS_DIR } from './paths.mjs';

/**
 * Runs `body` with {page, backend, site, context, screenshot}. Everything
 * started here is stopped afterwards, also when the body fails.
 */
export async function withApp(options, body) {
  const { policy, bridge = true, nullReplies = 0, viewport, browserArgs } = options ?? {};
  const cleanups = [];
  try {
    const site = await serveDist();
    cleanups.push(site.close);
    const backend = await startBackend({ policy });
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
    return await body({ page, context, backend, site, screenshot, pageErrors });
  } finally {
    for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
  }
}

/** Opens the page at a hash route and waits until the frame is on screen. */
export async function openPage(page, site, route = '/console') {
  await page.goto(`${site.url}/index.html#${route}`);
  await page.locator('aside nav a').first().waitFor({ timeout: 20_000 });
}
