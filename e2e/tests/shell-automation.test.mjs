// The shell lets a WebDriver session drive its window only when its automation switch is
// on. Without it, an inspector address in the environment (what the driver sets to reach
// the shell) opens no port at all, so no driver can reach the page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { test } from 'node:test';
import { shellOnly } from '../lib/app.mjs';
import { BACKEND_URL, waitPortFree } from '../lib/backend.mjs';
import { SHELL_BINARY, makeHome, openSession, shellEnv, startDisplay } from '../lib/shell.mjs';

const TIMEOUT = { timeout: 300_000, skip: shellOnly('it starts the real shell') };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Whether something accepts connections on the loopback port. */
const listening = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });

/** Runs `body(env)` with a display, private folders and the shell's environment. */
async function withWorld(automation, body) {
  await waitPortFree();
  const home = makeHome();
  const x = await startDisplay(process.env, { width: 1600, height: 1000 });
  const env = shellEnv(home, x.display, {});
  if (automation === undefined) delete env.OVFW_AUTOMATION;
  else env.OVFW_AUTOMATION = automation;
  try {
    return await body(env);
  } finally {
    await x.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

test('without the automation switch an inspector address opens no port', TIMEOUT, async () => {
  for (const value of [undefined, '0', 'true']) {
    const inspectorPort = 4000 + Math.floor(Math.random() * 1000);
    await withWorld(value, async (env) => {
      const shell = spawn(SHELL_BINARY, [], { env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` }, stdio: 'ignore' });
      const exited = new Promise((r) => shell.once('exit', r));
      try {
        // Once the back end answers, the web engine has long been set up.
        for (;;) {
          assert.equal(shell.exitCode, null, 'the shell ended early');
          if ((await fetch(`${BACKEND_URL}/api/ping`).catch(() => null))?.ok) break;
          await sleep(200);
        }
        assert.equal(await listening(inspectorPort), false, `OVFW_AUTOMATION=${value}`);
      } finally {
        shell.kill('SIGTERM');
        await exited;
      }
    });
  }
});

test('with the switch a WebDriver session drives the main window on the embedded page', TIMEOUT, async () => {
  const url = await withWorld('1', async (env) => {
    const { session, driver } = await openSession(env);
    try {
      return await session.getCurrentUrl();
    } finally {
      await session.quit().catch(() => {});
      await driver.stop();
    }
  });
  assert.match(url, /^ovfw:\/\/localhost\/index\.html/);
  // The back end the shell started has gone with it: the fixed port is free again.
  await waitPortFree();
});
