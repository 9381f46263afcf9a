// The in-page voice recorder with chromium's fake microphone: one capture at a
// time, and no microphone track left live after stop, cancel or leaving.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { chromiumOnly, openPage, withApp } from '../lib/app.mjs';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };
const FAKE_MIC = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

/**
 * Keeps every stream the page receives, and lets the test hold the answer to
 * a microphone request back until it says so.
 */
function watchMicrophone() {
  const real = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  let gate = null;
  window.__mic = {
    streams: [],
    hold() {
      let release;
      gate = new Promise((r) => (release = r));
      this.release = () => {
        gate = null;
        release();
      };
    },
    live() {
      return this.streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length;
    },
  };
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    const wait = gate;
    const stream = await real(constraints);
    window.__mic.streams.push(stream);
    if (wait) await wait;
    return stream;
  };
}

const noLiveTrack = (page) => page.waitForFunction(() => window.__mic.streams.length > 0 && window.__mic.live() === 0, null, { timeout: 20_000 });

test('voice recorder: one capture at a time, and every track stops on stop, cancel and leaving', { ...TIMEOUT, skip: chromiumOnly("it needs chromium's fake microphone and an init script that watches the capture tracks") }, async () => {
  await withApp({ browserArgs: FAKE_MIC }, async ({ page, context, site, pageErrors }) => {
    await context.addInitScript(watchMicrophone);
    await openPage(page, site, '/voices');
    const recorder = page.getByTestId('voice-recorder');
    const requests = () => page.evaluate(() => window.__mic.streams.length);

    // A double click while the microphone is asked for starts one capture.
    await page.getByRole('button', { name: '在线录音' }).click();
    await page.evaluate(() => window.__mic.hold());
    await recorder.getByRole('button', { name: '开始录音' }).dblclick();
    await page.waitForFunction(() => window.__mic.streams.length > 0);
    await page.evaluate(() => window.__mic.release());
    await recorder.getByText('正在录音').waitFor();
    await recorder.getByRole('button', { name: '停止' }).click();
    await recorder.getByText('录音完成').waitFor();
    await noLiveTrack(page);
    assert.equal(await requests(), 1);

    // Cancelled while the microphone is being asked for.
    await page.evaluate(() => window.__mic.hold());
    await recorder.getByRole('button', { name: '重录' }).click();
    await page.waitForFunction(() => window.__mic.streams.length === 2);
    await recorder.getByRole('button', { name: '取消' }).click();
    await recorder.waitFor({ state: 'detached' });
    await page.evaluate(() => window.__mic.release());
    await noLiveTrack(page);

    // The page left while the microphone is being asked for.
    await page.getByRole('button', { name: '在线录音' }).click();
    await page.evaluate(() => window.__mic.hold());
    await recorder.getByRole('button', { name: '开始录音' }).click();
    await page.waitForFunction(() => window.__mic.streams.length === 3);
    await page.locator('aside nav a[href="#/library"]').click();
    await page.waitForFunction(() => location.hash === '#/library');
    await recorder.waitFor({ state: 'detached' });
    await page.evaluate(() => window.__mic.release());
    await noLiveTrack(page);
    assert.deepEqual(pageErrors.map(String), []);
  });
});
