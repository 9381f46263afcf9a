// Endless animations follow how much of the window can be seen: beside another window the
// progress of running work keeps moving (only the decorative backdrop holds), and when the
// window is minimised everything holds. On the real shell the window is left and minimised
// through X, as a window manager would; on chromium the page hears the same events.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { TARGET, openPage, withApp } from '../lib/app.mjs';
import { REPO_ROOT } from '../lib/paths.mjs';

const TIMEOUT = { timeout: 240_000 };
const WAIT = { timeout: 60_000 };

// The free conversation with a tool call still running: its row's dot pulses.
const RUNNING_TOOL = [
  { id: 'u-1', role: 'user', parts: [{ type: 'text', text: '帮我找素材' }] },
  {
    id: 'a-1',
    role: 'assistant',
    parts: [{ type: 'step-start' }, { type: 'tool-query_assets', toolCallId: 'call_query_1', state: 'input-available', input: {} }],
  },
];

/** What the window manager would do to the shell's window, through e2e/tools/xwindow.c. */
function xWindow(display) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-xwindow-'));
  const bin = path.join(dir, 'xwindow');
  execFileSync('gcc', ['-O2', '-o', bin, path.join(REPO_ROOT, 'e2e', 'tools', 'xwindow.c'), '-lX11']);
  return {
    run: (action) => execFileSync(bin, [action, 'Orvane'], { env: { ...process.env, DISPLAY: display } }),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

/** The same moves heard by the page on chromium, which has no window of its own to move. */
const emulated = (page) => ({
  run: (action) =>
    page.evaluate((a) => {
      if (a === 'blur' || a === 'focus') return void window.dispatchEvent(new Event(a));
      if (a === 'minimise') Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      else delete document.visibilityState;
      document.dispatchEvent(new Event('visibilitychange'));
    }, action),
  remove: () => {},
});

const dotState = (page) =>
  page.evaluate(() => getComputedStyle(document.querySelector('[data-testid="tool-call"] .ov-dot')).animationPlayState);
const rootHas = (page, cls) => page.evaluate((c) => document.documentElement.classList.contains(c), cls);

test('running work keeps moving beside another window; a minimised window holds everything', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, shell }) => {
    await openPage(page, site, '/console');
    await page.evaluate((messages) => localStorage.setItem('ov.agent.chat.v1', JSON.stringify(messages)), RUNNING_TOOL);
    await page.reload();
    await page.locator('[data-testid="tool-call"][data-state="input-available"]').waitFor(WAIT);
    const win = TARGET === 'shell' ? xWindow(shell.display) : emulated(page);
    try {
      win.run('focus');
      await page.waitForFunction(() => !document.documentElement.classList.contains('ov-motion-background'), null, WAIT);
      assert.equal(await dotState(page), 'running');

      win.run('blur');
      await page.waitForFunction(() => document.documentElement.classList.contains('ov-motion-background'), null, WAIT);
      assert.equal(await dotState(page), 'running', 'a running tool call still pulses beside another window');

      win.run('minimise');
      await page.waitForFunction(() => document.visibilityState === 'hidden', null, WAIT);
      assert.equal(await rootHas(page, 'ov-motion-paused'), true);
      assert.equal(await dotState(page), 'paused', 'nothing moves in a minimised window');

      win.run('restore');
      await page.waitForFunction(() => document.visibilityState === 'visible', null, WAIT);
      win.run('focus');
      await page.waitForFunction(() => !document.documentElement.className.includes('ov-motion-'), null, WAIT);
      assert.equal(await dotState(page), 'running');
    } finally {
      win.remove();
    }
  });
});
