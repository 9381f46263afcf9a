// The real shell as a browser-test target: build/bin/orvane in its automation mode on an
// Xvfb display of its own, with private HOME and XDG folders, driven by WebKitWebDriver
// through selenium-webdriver. The shell starts the back end through its supervisor, the
// page comes from ovfw://localhost and its credentials from the real bridge command.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder, Capabilities } from 'selenium-webdriver';
import { until } from './api.mjs';
import { BACKEND_URL, waitPortFree } from './backend.mjs';
import { REPO_ROOT } from './paths.mjs';
import { ShellPage } from './shell-page.mjs';

/** The shell as users get it. */
export const SHELL_BINARY = process.env.OV_SHELL_BINARY || path.join(REPO_ROOT, 'build', 'bin', 'orvane');
/**
 * The shell built with its test hooks, in an installation folder of its own: the only one
 * that lets the back end's test switches (the probe) through from its environment.
 */
export const TEST_SHELL_BINARY =
  process.env.OV_TEST_SHELL_BINARY || path.join(REPO_ROOT, 'build', 'tests', 'support', 'shell', 'orvane');
export const WEBDRIVER = process.env.OV_WEBDRIVER || '/usr/bin/WebKitWebDriver';
export const SHELL_ORIGIN = 'ovfw://localhost';
const IDENTIFIER = 'com.brenvik.orvane';

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Groups still running when this process ends (a test run cut short): killed on the way out,
// so no shell keeps the fixed port or its display.
const liveGroups = new Set();
const killLiveGroups = () => {
  for (const pid of liveGroups) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
};
process.once('exit', killLiveGroups);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(sig, () => {
    killLiveGroups();
    process.exit(128 + os.constants.signals[sig]);
  });
}

/** A child in a process group of its own, so that ending it also ends what it started. */
function startGroup(command, args, env) {
  const child = spawn(command, args, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  liveGroups.add(child.pid);
  child.once('exit', () => liveGroups.delete(child.pid));
  let output = '';
  const keep = (chunk) => {
    output = (output + chunk).slice(-20_000);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const exited = new Promise((r) => child.once('exit', r));
  const stop = async (graceMs = 5_000) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const signal = (sig) => {
      try {
        process.kill(-child.pid, sig);
      } catch {
        // already gone
      }
    };
    signal('SIGTERM');
    const timer = setTimeout(() => signal('SIGKILL'), graceMs);
    await exited;
    clearTimeout(timer);
  };
  return { child, stop, output: () => output, exited };
}

/** An X display of our own: Xvfb picks a free number and writes it to the given pipe. */
async function startDisplay(env, { width, height }) {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    env,
    detached: true,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  liveGroups.add(xvfb.pid);
  xvfb.once('exit', () => liveGroups.delete(xvfb.pid));
  const exited = new Promise((r) => xvfb.once('exit', r));
  let text = '';
  const display = await new Promise((resolve, reject) => {
    xvfb.stdout.on('data', (c) => {
      text += c;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return {
    display,
    async stop() {
      if (xvfb.exitCode !== null || xvfb.signalCode !== null) return;
      try {
        process.kill(-xvfb.pid, 'SIGTERM');
      } catch {
        return;
      }
      await exited;
    },
  };
}

/** Private HOME and XDG folders; `policy` is written as the back end's policy file. */
function makeHome(policy) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-shell-'));
  const dirs = {
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'home', '.config'),
    XDG_DATA_HOME: path.join(root, 'home', '.local', 'share'),
    XDG_CACHE_HOME: path.join(root, 'home', '.cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const workspaceDir = path.join(dirs.XDG_DATA_HOME, IDENTIFIER, 'workspace');
  fs.mkdirSync(workspaceDir, { recursive: true });
  const policyFile = path.join(workspaceDir, 'policy.json');
  const setPolicy = (value) => fs.writeFileSync(policyFile, JSON.stringify(value));
  if (policy) setPolicy(policy);
  return { root, dirs, workspaceDir, setPolicy };
}

/**
 * The environment the shell runs with: the caller's, less anything that would point it
 * at another display, bus or data folder or switch on the back end's test probe, plus the
 * automation switch and `extra`.
 */
function shellEnv(home, display, extra) {
  const env = { ...process.env, ...home.dirs, DISPLAY: display, OVFW_AUTOMATION: '1' };
  for (const name of ['WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'APPDATA', 'OVSERVER_POLICY_FILE', 'XAUTHORITY', 'OV_E2E_PROBE']) {
    delete env[name];
  }
  return { ...env, ...extra };
}

/** Starts the driver, which starts the shell; answers once the session is open. */
async function openSession(env, { binary = SHELL_BINARY, args = [] } = {}) {
  const port = await freePort();
  const driver = startGroup(WEBDRIVER, [`--port=${port}`, '--host=127.0.0.1'], env);
  try {
    await until('WebKitWebDriver to listen', () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false), 30_000);
    const caps = new Capabilities();
    // The driver matches this against the name the shell gives its automation sessions.
    caps.setBrowserName(path.basename(binary));
    caps.set('webkitgtk:browserOptions', { binary, args });
    const session = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
    return { session, driver };
  } catch (e) {
    await driver.stop();
    const error = new Error(`${e.message}\n--- driver and shell output ---\n${driver.output()}`);
    error.name = e.name;
    throw error;
  }
}

/** Longest a WebDriver command may take before the test fails (and the shell is stopped). */
const COMMAND_LIMIT_MS = 120_000;

/** A command the shell never answers fails the test instead of holding it until its hang guard. */
function guardCommands(session) {
  const execute = session.execute.bind(session);
  session.execute = (command) => {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(
        () => reject(new Error(`WebDriver command ${command.getName()} got no answer in ${COMMAND_LIMIT_MS} ms`)),
        COMMAND_LIMIT_MS,
      );
    });
    return Promise.race([execute(command), limit]).finally(() => clearTimeout(timer));
  };
}

/** OV_E2E_TRACE=1: every WebDriver command and how long it took, on stderr. */
function traceCommands(session) {
  const execute = session.execute.bind(session);
  session.execute = async (command) => {
    const started = Date.now();
    const name = command.getName();
    process.stderr.write(`[webdriver] ${name} …\n`);
    try {
      return await execute(command);
    } finally {
      process.stderr.write(`[webdriver] ${name} ${Date.now() - started} ms\n`);
    }
  };
}

/** Asks the page for the back end's credentials through the shell's bridge command. */
async function credentials(page) {
  return until(
    'the shell to hand the page its credentials',
    // The page may still be loading: a failed call is a "not yet".
    () => page.evaluate(() => window.__OVFW__?.invoke('local_api_credentials') ?? null).catch(() => null),
    90_000,
  );
}

/**
 * Starts the real shell (`binary`, the shipped one unless told) for one test and answers
 * what `withApp` hands a test body. `stop` ends the session, the driver and the shell (whose
 * back end goes with it), then the display.
 */
export async function launchShell({ policy, viewport = { width: 1440, height: 900 }, env: extraEnv, binary = SHELL_BINARY } = {}) {
  await waitPortFree();
  const home = makeHome(policy);
  const cleanups = [async () => fs.rmSync(home.root, { recursive: true, force: true })];
  const stop = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup().catch(() => {});
  };
  try {
    // The window's minimum size is 1280×800; the screen leaves room around it.
    const screen = { width: Math.max(viewport.width, 1440) + 160, height: Math.max(viewport.height, 900) + 160 };
    const x = await startDisplay(process.env, screen);
    cleanups.push(x.stop);
    const env = shellEnv(home, x.display, extraEnv);
    const { session, driver } = await openSession(env, { binary });
    cleanups.push(driver.stop);
    cleanups.push(() => session.quit());
    await session.manage().setTimeouts({ script: COMMAND_LIMIT_MS - 10_000, pageLoad: 60_000 });
    await session.manage().window().setRect({ width: viewport.width, height: viewport.height }).catch(() => {});
    guardCommands(session);
    if (process.env.OV_E2E_TRACE) traceCommands(session);
    const page = new ShellPage(session);
    const creds = await credentials(page);
    const backend = {
      url: BACKEND_URL,
      token: creds.token,
      mediaKey: creds.mediaKey,
      workspaceDir: home.workspaceDir,
      setPolicy: home.setPolicy,
      output: driver.output,
    };
    return { page, session, backend, display: x.display, home, stop, output: driver.output, driverPid: driver.child.pid };
  } catch (e) {
    await stop();
    throw e;
  }
}

export { openSession, shellEnv, makeHome, startDisplay };
