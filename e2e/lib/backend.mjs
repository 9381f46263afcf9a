// Starts the real stand-in back end the way the shell does: the loader as the
// one argument, its folder as working folder, the launch variables, fresh
// per-launch secrets; then the readiness ping and the boot handshake.
import { spawn } from 'node:child_process';
import { createHmac, randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { REPO_ROOT } from './paths.mjs';

/** The page hard-codes this port, so back ends run one at a time. */
export const BACKEND_PORT = 3100;
export const BACKEND_URL = `http://127.0.0.1:${BACKEND_PORT}`;

const STAGED_LOADER = path.join(REPO_ROOT, 'build', 'bin', 'server', 'loader.js');
const DEV_BUNDLE = path.join(REPO_ROOT, 'ovserver', 'dist', 'main.js');

function readHandshakeKey(settingsDir) {
  const file = path.join(settingsDir, 'build-settings.json');
  const key = JSON.parse(fs.readFileSync(file, 'utf8')).handshakeKey;
  if (typeof key !== 'string' || key.length !== 42) throw new Error(`${file}: no 42-character handshakeKey`);
  return key;
}

/**
 * How to start the back end: the staged install (`build/bin/server/loader.js`,
 * what the shell runs) when it is there, else the stand-in's own bundle with
 * a throw-away settings folder. OV_E2E_LOADER names another loader.
 */
function launchCommand(root) {
  const loader = process.env.OV_E2E_LOADER || (fs.existsSync(STAGED_LOADER) ? STAGED_LOADER : null);
  if (loader) {
    const dir = path.dirname(loader);
    return { args: [loader], cwd: dir, handshakeKey: readHandshakeKey(dir) };
  }
  if (!fs.existsSync(DEV_BUNDLE)) {
    throw new Error(`stand-in back end not built: neither ${STAGED_LOADER} nor ${DEV_BUNDLE} exists`);
  }
  const settingsDir = path.join(root, 'server');
  fs.mkdirSync(settingsDir, { recursive: true });
  const handshakeKey = randomBytes(21).toString('hex');
  fs.writeFileSync(path.join(settingsDir, 'build-settings.json'), JSON.stringify({ handshakeKey }));
  const shim = path.join(settingsDir, 'loader.mjs');
  fs.writeFileSync(
    shim,
    `import(${JSON.stringify(pathToFileURL(DEV_BUNDLE).href)}).then((m) => m.main({ settingsDir: ${JSON.stringify(settingsDir)} }));\n`,
  );
  return { args: [shim], cwd: settingsDir, handshakeKey };
}

function portIsFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

/**
 * The port is fixed, so a back end of another test run blocks ours: wait a
 * while for it to go, then fail with a clear message.
 */
export async function waitPortFree(port = BACKEND_PORT, waitMs = 180_000) {
  const until = Date.now() + waitMs;
  while (!(await portIsFree(port))) {
    if (Date.now() >= until) throw new Error(`port ${port} is busy; stop whatever runs there before the browser tests`);
    await sleep(500);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitReady(child, deadlineMs) {
  const until = Date.now() + deadlineMs;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`back end exited with ${child.exitCode}`);
    try {
      const res = await fetch(`${BACKEND_URL}/api/ping`);
      if (res.status === 200) return;
    } catch {
      // not listening yet
    }
    await sleep(150);
  }
  throw new Error('back end did not answer /api/ping in time');
}

/**
 * Starts the back end in a throw-away data folder. `policy` (optional) is
 * written as the workspace's policy file before the start; `env` adds variables.
 */
export async function startBackend({ policy, env: extraEnv } = {}) {
  await waitPortFree();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-backend-'));
  let launch;
  try {
    launch = launchCommand(root);
  } catch (e) {
    fs.rmSync(root, { recursive: true, force: true });
    throw e;
  }
  const dataDir = path.join(root, 'data');
  const workspaceDir = path.join(root, 'workspace');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.mkdirSync(workspaceDir, { recursive: true });
  const policyFile = path.join(workspaceDir, 'policy.json');
  const setPolicy = (value) => fs.writeFileSync(policyFile, JSON.stringify(value));
  if (policy) setPolicy(policy);

  const challenge = randomUUID() + randomUUID();
  const token = randomUUID() + randomUUID();
  const mediaKey = randomUUID();
  const env = {
    ...process.env,
    PORT: String(BACKEND_PORT),
    DB_PATH: path.join(dataDir, 'app.db'),
    WORKSPACE_DIR: workspaceDir,
    ASSETS_DIR: path.join(root, 'assets'),
    FFMPEG_PATH: 'ffmpeg',
    OV_BOOT_CHALLENGE: challenge,
    OV_LOCAL_TOKEN: token,
    OV_MEDIA_KEY: mediaKey,
    OV_APP_VERSION: '1.0.14',
    OV_AUTH_V2_PUBLIC_URL: 'https://cloud.invalid',
    OV_CLOUD_URL: 'https://cloud.invalid',
  };
  delete env.OVSERVER_POLICY_FILE;
  delete env.OV_E2E_PROBE;
  Object.assign(env, extraEnv);

  const child = spawn(process.execPath, launch.args, { cwd: launch.cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const keep = (chunk) => {
    output = (output + chunk).slice(-20_000);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(timer);
    }
    fs.rmSync(root, { recursive: true, force: true });
  };

  try {
    await waitReady(child, 30_000);
    const response = createHmac('sha256', launch.handshakeKey).update(challenge).digest('hex');
    const res = await fetch(`${BACKEND_URL}/api/internal/handshake`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ response }),
    });
    if (res.status !== 200) throw new Error(`boot handshake refused with ${res.status}`);
  } catch (e) {
    await stop();
    throw new Error(`${e.message}\n--- back-end output ---\n${output}`);
  }

  return { url: BACKEND_URL, token, mediaKey, workspaceDir, setPolicy, stop, output: () => output };
}
