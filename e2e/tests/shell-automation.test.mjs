// The shell lets a WebDriver session drive its window only when its automation switch is
// on; a normal start refuses the session even when the driver's inspector address is set.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { shellOnly } from '../lib/app.mjs';
import { BACKEND_URL, waitPortFree } from '../lib/backend.mjs';
import { makeHome, openSession, shellEnv, startDisplay } from '../lib/shell.mjs';

const TIMEOUT = { timeout: 300_000 };

async function tryShell(automation) {
  await waitPortFree();
  const home = makeHome();
  const x = await startDisplay(process.env, { width: 1600, height: 1000 });
  const env = shellEnv(home, x.display, {});
  if (automation === undefined) delete env.OVFW_AUTOMATION;
  else env.OVFW_AUTOMATION = automation;
  try {
    const { session, driver } = await openSession(env);
    try {
      return { url: await session.getCurrentUrl() };
    } finally {
      await session.quit().catch(() => {});
      await driver.stop();
    }
  } catch (e) {
    return { refused: `${e.name}: ${e.message}` };
  } finally {
    await x.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

test('a WebDriver session is refused unless the automation switch is on', { ...TIMEOUT, skip: shellOnly('it starts the real shell') }, async () => {
  for (const value of [undefined, '0', 'true']) {
    const outcome = await tryShell(value);
    assert.match(outcome.refused ?? '', /^SessionNotCreatedError/, `OVFW_AUTOMATION=${value}: ${JSON.stringify(outcome)}`);
  }
  const on = await tryShell('1');
  assert.match(on.url ?? on.refused, /^ovfw:\/\/localhost\//);
  // The back end the shell started has gone with it.
  await waitPortFree();
  await assert.rejects(fetch(`${BACKEND_URL}/api/ping`));
});
