// No form control on any page is left to the platform theme: every one is drawn
// by the page's own styles in the page's colours.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { controlTour, findPlatformDrawnControls, seedTourWorld } from '../lib/controls.mjs';

process.env.OVSERVER_SPEED = '50';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

test('every visible form control on every page has its native look turned off', TIMEOUT, async () => {
  await withApp({ viewport: { width: 1600, height: 1000 } }, async ({ page, site, backend, pageErrors }) => {
    const task = await seedTourWorld(backend);
    await openPage(page, site, '/console');

    const found = await findPlatformDrawnControls((fn, arg) => page.evaluate(fn, arg), controlTour(task.id));
    assert.deepEqual(found, []);
    assert.deepEqual(pageErrors.map(String), []);
  });
});
