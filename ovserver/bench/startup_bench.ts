// Start-up benchmark of the installed back end (prints numbers; not part of the tests):
//   npm --prefix ovserver run bench:startup        (BENCH_RUNS=15 by default)
// Bundles the server as the build stages it (server/loader.js + ovserver.mjs, with only the
// run-time dependency better-sqlite3 beside it), then for each run spawns `node loader.js`
// as the shell does and times, from the spawn:
//   listening   the "listening on" line on standard output
//   ping        the first GET /api/ping answered 200 (raw HTTP/1.0, retried every 2 ms)
//   handshake   the boot handshake accepted (sent right after the first good ping)
//   api         the first token call (GET /api/settings) answered
//   events      the event channel (Socket.IO on /ws) connected
//   shell       when the shell's probe, which pings at once and then 400 ms after each
//               refused ping, would get its first 200 (derived from listening and ping)
// Two floors are timed the same way: bare node answering HTTP, and importing the bundle.
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { io as ioClient } from 'socket.io-client';

const RUNS = Number(process.env.BENCH_RUNS ?? 15);
const here = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(here, '..');
const KEY = 'bench-handshake-key-0123456789abcdefghijkl'; // 42 characters
const SHELL_PING_PAUSE_MS = 400;

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A folder laid out like the installation: loader, bundle, key, node_modules/better-sqlite3 only. */
function stageInstall(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ovserver-startup-'));
  const server = path.join(dir, 'server');
  fs.mkdirSync(path.join(server, 'node_modules'), { recursive: true });
  execFileSync(process.execPath, [path.join(ROOT, 'build.mjs'), path.join(server, 'ovserver.mjs')], { cwd: ROOT });
  fs.copyFileSync(path.join(ROOT, 'loader.js'), path.join(server, 'loader.js'));
  fs.writeFileSync(path.join(server, 'build-settings.json'), JSON.stringify({ handshakeKey: KEY }));
  for (const dep of ['better-sqlite3', 'bindings', 'file-uri-to-path']) {
    fs.symlinkSync(path.join(ROOT, 'node_modules', dep), path.join(server, 'node_modules', dep));
  }
  return dir;
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as net.AddressInfo).port;
      srv.close(() => resolve(port));
    });
  });
}

/** One HTTP/1.0 exchange like the shell's; null when refused or broken. */
function exchange(port: number, request: string): Promise<string | null> {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.write(request));
    let buf = '';
    sock.on('data', (d) => (buf += d.toString('utf8')));
    sock.on('end', () => resolve(buf));
    sock.on('error', () => resolve(null));
    sock.setTimeout(10_000, () => {
      sock.destroy();
      resolve(null);
    });
  });
}

const is200 = (reply: string | null) => reply !== null && reply.split('\r\n')[0]!.split(/\s+/)[1] === '200';
const PING = 'GET /api/ping HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n';

async function pingUntil200(port: number, deadline: number): Promise<void> {
  while (performance.now() < deadline) {
    if (is200(await exchange(port, PING))) return;
    await sleep(2);
  }
  throw new Error('no ping answer');
}

interface Run {
  listening: number;
  ping: number;
  handshake: number;
  api: number;
  events: number;
  /** Longest wait for a ping answer between the first answer and the event channel. */
  slowestPing: number;
}

async function timeServer(installDir: string): Promise<Run> {
  const port = await freePort();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ovserver-startup-data-'));
  const challenge = crypto.randomUUID() + crypto.randomUUID();
  const token = crypto.randomUUID() + crypto.randomUUID();
  const serverDir = path.join(installDir, 'server');
  const t0 = performance.now();
  const child = spawn(process.execPath, [path.join(serverDir, 'loader.js')], {
    cwd: serverDir,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      PORT: String(port),
      DB_PATH: path.join(data, 'data', 'app.db'),
      WORKSPACE_DIR: path.join(data, 'workspace'),
      ASSETS_DIR: path.join(ROOT, 'assets'),
      FFMPEG_PATH: 'ffmpeg',
      OV_BOOT_CHALLENGE: challenge,
      OV_LOCAL_TOKEN: token,
      OV_MEDIA_KEY: crypto.randomUUID(),
      OV_APP_VERSION: '1.0.14',
      OV_CLOUD_URL: 'https://cloud.invalid',
      OV_AUTH_V2_PUBLIC_URL: 'https://auth.invalid',
    },
  });
  let out = '';
  const listening = new Promise<number>((resolve, reject) => {
    child.stdout!.on('data', (d: Buffer) => {
      out += d.toString();
      if (/listening on/.test(out)) resolve(performance.now() - t0);
    });
    child.stderr!.on('data', (d: Buffer) => (out += d.toString()));
    child.once('exit', (code) => reject(new Error(`server exited with ${code}:\n${out}`)));
  });
  listening.catch(() => {});
  try {
    await pingUntil200(port, t0 + 60_000);
    const ping = performance.now() - t0;
    const answer = crypto.createHmac('sha256', KEY).update(challenge).digest('hex');
    const body = JSON.stringify({ response: answer });
    const hs = await exchange(
      port,
      `POST /api/internal/handshake HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`,
    );
    if (!is200(hs)) throw new Error(`handshake refused: ${hs}`);
    const handshake = performance.now() - t0;
    const url = `http://127.0.0.1:${port}`;
    // Pings keep coming (as a prober would) while the rest loads; the slowest answer shows
    // how long the loading blocks the server at a time.
    let probing = true;
    let slowestPing = 0;
    const prober = (async () => {
      while (probing) {
        const t = performance.now();
        if (!is200(await exchange(port, PING))) throw new Error('ping failed during start-up');
        slowestPing = Math.max(slowestPing, performance.now() - t);
        await sleep(5);
      }
    })();
    const [api, events] = await Promise.all([
      fetch(`${url}/api/settings`, { headers: { 'x-ov-token': token } }).then(async (r) => {
        if ((await r.json()).code !== 0) throw new Error('settings call failed');
        return performance.now() - t0;
      }),
      new Promise<number>((resolve, reject) => {
        const socket = ioClient(url, { path: '/ws', auth: { token }, transports: ['websocket'], reconnection: false });
        socket.once('connect', () => {
          resolve(performance.now() - t0);
          socket.close();
        });
        socket.once('connect_error', reject);
      }),
    ]);
    probing = false;
    await prober;
    return { listening: await listening, ping, handshake, api, events, slowestPing };
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r(null) : child.once('exit', r)));
    fs.rmSync(data, { recursive: true, force: true });
  }
}

/** Floors: node answering HTTP with nothing loaded, and node importing the bundle (then exiting). */
async function timeBareNode(): Promise<number> {
  const port = await freePort();
  const t0 = performance.now();
  const child = spawn(process.execPath, ['-e', `require('http').createServer((q, s) => s.end('ok')).listen(${port}, '127.0.0.1')`], { stdio: 'ignore' });
  try {
    await pingUntil200(port, t0 + 60_000);
    return performance.now() - t0;
  } finally {
    child.kill('SIGKILL');
  }
}

function timeImport(bundle: string): Promise<number> {
  const t0 = performance.now();
  const child = spawn(process.execPath, ['--input-type=module', '-e', `await import(${JSON.stringify(pathToFileURL(bundle).href)})`], {
    cwd: path.dirname(bundle),
    stdio: 'inherit',
  });
  return new Promise((resolve, reject) =>
    child.once('exit', (code) => (code === 0 ? resolve(performance.now() - t0) : reject(new Error(`import exited with ${code}`)))),
  );
}

const install = stageInstall();
try {
  const bundle = path.join(install, 'server', 'ovserver.mjs');
  console.log(`bundle ${(fs.statSync(bundle).size / 1024).toFixed(0)} KiB; ${RUNS} runs; load ${os.loadavg()[0]!.toFixed(1)} on ${os.cpus().length} cores`);
  await timeServer(install); // warm the file cache
  const runs: Run[] = [];
  const bare: number[] = [];
  const imports: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    bare.push(await timeBareNode());
    imports.push(await timeImport(bundle));
    const r = await timeServer(install);
    runs.push(r);
    console.log(
      `run ${String(i + 1).padStart(2)}: listening ${r.listening.toFixed(0)} ms  ping ${r.ping.toFixed(0)} ms  handshake ${r.handshake.toFixed(0)} ms  api ${r.api.toFixed(0)} ms  events ${r.events.toFixed(0)} ms  blocked ${r.slowestPing.toFixed(0)} ms`,
    );
  }
  const m = (k: keyof Run) => median(runs.map((r) => r[k]));
  // The shell pings at once, then 400 ms after each refused ping: its first ping after the
  // port opens is answered as soon as the server gets to it.
  const shellPing = median(runs.map((r) => Math.max(Math.ceil(r.listening / SHELL_PING_PAUSE_MS) * SHELL_PING_PAUSE_MS, r.ping)));
  console.log(`median spawn -> listening          ${m('listening').toFixed(0)} ms`);
  console.log(`median spawn -> first ping answered ${m('ping').toFixed(0)} ms   (the shell's 400 ms probe would see it at ≈${shellPing.toFixed(0)} ms)`);
  console.log(`median spawn -> handshake accepted  ${m('handshake').toFixed(0)} ms`);
  console.log(`median spawn -> first API call      ${m('api').toFixed(0)} ms`);
  console.log(`median spawn -> event channel       ${m('events').toFixed(0)} ms`);
  console.log(`median longest ping wait while loading ${m('slowestPing').toFixed(0)} ms`);
  console.log(`floors: bare node answering HTTP ${median(bare).toFixed(0)} ms; node importing the bundle ${median(imports).toFixed(0)} ms`);
} finally {
  fs.rmSync(install, { recursive: true, force: true });
}
