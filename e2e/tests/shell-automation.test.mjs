// The shell lets a WebDriver session drive its window only when its automation switch is
// on. Without it, an inspector address in the environment (what the driver sets to reach
// the shell) opens no port at all, so no driver can reach the page. Each test also shows
// the other side: with the switch the port opens and a session gets through, so a check
// that could never see a port or a session would fail here.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { test } from 'node:test';
import { until } from '../lib/api.mjs';
import { shellOnly } from '../lib/app.mjs';
import { waitPortFree } from '../lib/backend.mjs';
import { SHELL_BINARY, makeHome, openSession, shellEnv, startDisplay } from '../lib/shell.mjs';

const TIMEOUT = { timeout: 300_000, skip: shellOnly('it starts the real shell') };
// Longest wait for the shell and its web engine to come up; a hang fails with what it waited for.
const ENGINE_START_MS = 120_000;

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

/**
 * Whether the shell's web engine is up: it has started a web process for its page, which
 * it does only after its web context (and with it any inspector server) exists (Linux /proc).
 */
function webEngineRunning(shellPid) {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === shellPid && comm.startsWith('WebKitWebProc')) return true;
    } catch {
      // gone meanwhile
    }
  }
  return false;
}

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

test('an inspector address opens its port only with the automation switch on', TIMEOUT, async () => {
  for (const value of [undefined, '0', 'true', '1']) {
    const opens = value === '1';
    const inspectorPort = 4000 + Math.floor(Math.random() * 1000);
    await withWorld(value, async (env) => {
      const shell = spawn(SHELL_BINARY, [], { env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` }, stdio: 'ignore' });
      const exited = new Promise((r) => shell.once('exit', r));
      try {
        // Once the web engine runs the page, the inspector's port is open if it is to open
        // at all.
        await until('the web engine to run the page', () => {
          assert.equal(shell.exitCode, null, 'the shell ended early');
          return webEngineRunning(shell.pid);
        }, ENGINE_START_MS);
        assert.equal(await listening(inspectorPort), opens, `OVFW_AUTOMATION=${value}`);
      } finally {
        shell.kill('SIGTERM');
        await exited;
      }
    });
  }
});

/** The shell a driver started for `home`, with the inspector address the driver gave it (Linux /proc). */
function shellStartedFor(home) {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let environ;
    try {
      if (fs.readlinkSync(`/proc/${name}/exe`) !== fs.realpathSync(SHELL_BINARY)) continue;
      environ = fs.readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
    } catch {
      continue; // gone, or not ours to read
    }
    if (!environ.includes(`HOME=${home}`)) continue;
    const address = environ.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='));
    if (address) return { pid: Number(name), port: Number(address.split(':').pop()) };
  }
  return null;
}

test('without the switch the driver starts the shell but never reaches it', TIMEOUT, async () => {
  await withWorld(undefined, async (env) => {
    const session = openSession(env).then(
      async ({ session: opened, driver }) => {
        await opened.quit().catch(() => {});
        await driver.stop();
        return 'a session was opened';
      },
      (e) => `refused: ${e.message.split('\n')[0]}`,
    );
    const shell = await until('the driver to start the shell', () => shellStartedFor(env.HOME), ENGINE_START_MS);
    // The driver's only road in is the inspector address it gave the shell: once the web
    // engine runs the page, that address has opened nothing.
    await until('the web engine to run the page', () => webEngineRunning(shell.pid), ENGINE_START_MS);
    assert.equal(await listening(shell.port), false, `the inspector port ${shell.port} is open`);
    // The driver would wait for that port forever: ending it and its shell ends the attempt.
    const stat = fs.readFileSync(`/proc/${shell.pid}/stat`, 'utf8');
    const driverPid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    process.kill(shell.pid, 'SIGKILL');
    process.kill(driverPid, 'SIGTERM');
    assert.match(await session, /^refused: /);
  });
  await waitPortFree();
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
