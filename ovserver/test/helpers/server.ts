// Starts the real server from source in a child process on a free loopback port, with a
// temporary workspace, and talks to it over HTTP. Shared by every ovserver test file.
import { spawn, type ChildProcess } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const OVSERVER_ROOT = path.resolve(here, '..', '..');

export interface Envelope<T = any> {
  code: number;
  message: string;
  data: T;
}

export interface ApiReply<T = any> {
  status: number;
  headers: Headers;
  /** Parsed envelope; null for 204 or a body that is not JSON. */
  body: Envelope<T> | null;
  text: string;
}

export interface StartOptions {
  /** Reuse a folder from an earlier run (restart tests); it is then not deleted on stop. */
  root?: string;
  /** Extra or replaced environment variables; a value of null removes the variable. */
  env?: Record<string, string | null>;
  speed?: number;
  /** Write no build-settings.json (to test the refusal). */
  noSettings?: boolean;
  /**
   * Run an installed layout instead of the sources: the path of a server/loader.js; the
   * handshake key goes beside it and the working folder is its folder, as the shell does.
   */
  loader?: string;
  /**
   * Runs the server through another program (e.g. `unshare` to give it a mount namespace):
   * gets the node command line, answers the one to spawn. The wrapper must end by exec-ing
   * it, so the server keeps the spawned process id.
   */
  wrap?: (command: string, args: string[]) => { command: string; args: string[] };
}

export interface TestServer {
  url: string;
  port: number;
  root: string;
  workspace: string;
  dbPath: string;
  token: string;
  mediaKey: string;
  challenge: string;
  handshakeKey: string;
  proc: ChildProcess;
  output(): string;
  /** JSON call with the token (unless `token: null`); "Content-Type: application/json" like the page. */
  api<T = any>(method: string, apiPath: string, body?: unknown, opts?: { token?: string | null; headers?: Record<string, string> }): Promise<ApiReply<T>>;
  /** Resolves with the exit code once the process has ended. */
  exited: Promise<number | null>;
  /** Kills the process if still running and removes the temporary folder it owns. */
  stop(): Promise<void>;
}

function uuid(): string {
  return crypto.randomUUID();
}

export function makeRoot(): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'ovserver-test-'));
}

export const TEST_HANDSHAKE_KEY = 'test-handshake-key-0123456789abcdefghijklm'; // 42 chars

export async function startServer(opts: StartOptions = {}): Promise<TestServer> {
  const ownsRoot = !opts.root;
  const root = opts.root ?? makeRoot();
  const settingsDir = opts.loader ? path.dirname(opts.loader) : path.join(root, 'server');
  fs.mkdirSync(settingsDir, { recursive: true });
  if (!opts.noSettings) {
    fs.writeFileSync(path.join(settingsDir, 'build-settings.json'), JSON.stringify({ handshakeKey: TEST_HANDSHAKE_KEY }));
  }
  const assetsDir = path.join(root, 'assets');
  fs.mkdirSync(assetsDir, { recursive: true });
  fs.copyFileSync(path.join(OVSERVER_ROOT, 'assets', 'placeholder.png'), path.join(assetsDir, 'placeholder.png'));

  const token = uuid() + uuid();
  const mediaKey = uuid();
  const challenge = uuid() + uuid();
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    PORT: '0',
    DB_PATH: path.join(root, 'data', 'app.db'),
    WORKSPACE_DIR: path.join(root, 'workspace'),
    ASSETS_DIR: assetsDir,
    FFMPEG_PATH: process.env.FFMPEG_PATH || 'ffmpeg',
    OV_BOOT_CHALLENGE: challenge,
    OV_LOCAL_TOKEN: token,
    OV_MEDIA_KEY: mediaKey,
    OV_APP_VERSION: '1.0.14',
    OV_CLOUD_URL: 'https://cloud.invalid',
    OV_AUTH_V2_PUBLIC_URL: 'https://auth.invalid',
    OVSERVER_SPEED: String(opts.speed ?? 50),
    OVSERVER_OPEN_COMMAND: 'true',
    OVSERVER_POLICY_FILE: path.join(root, 'policy.json'),
  };
  for (const [k, v] of Object.entries(opts.env ?? {})) {
    if (v === null) delete env[k];
    else env[k] = v;
  }
  fs.mkdirSync(env.WORKSPACE_DIR!, { recursive: true });

  const args = opts.loader ? [opts.loader] : ['--import', 'tsx', path.join(OVSERVER_ROOT, 'src', 'dev.ts'), settingsDir];
  const run = opts.wrap ? opts.wrap(process.execPath, args) : { command: process.execPath, args };
  const proc = spawn(run.command, run.args, {
    cwd: opts.loader ? settingsDir : OVSERVER_ROOT,
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout!.on('data', (d: Buffer) => (out += d.toString()));
  proc.stderr!.on('data', (d: Buffer) => (out += d.toString()));
  const exited = new Promise<number | null>((resolve) => proc.once('exit', (code) => resolve(code)));

  const port = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${out}`)), 20_000);
    const check = () => {
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    };
    proc.stdout!.on('data', check);
    void exited.then((code) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code} before listening:\n${out}`));
    });
  }).catch(async (e) => {
    if (ownsRoot) fs.rmSync(root, { recursive: true, force: true });
    throw e;
  });
  const url = `http://127.0.0.1:${port}`;

  const server: TestServer = {
    url,
    port,
    root,
    workspace: env.WORKSPACE_DIR!,
    dbPath: env.DB_PATH!,
    token,
    mediaKey,
    challenge,
    handshakeKey: TEST_HANDSHAKE_KEY,
    proc,
    output: () => out,
    exited,
    async api(method, apiPath, body, o = {}) {
      const headers: Record<string, string> = { 'content-type': 'application/json', ...(o.headers ?? {}) };
      const tok = o.token === undefined ? token : o.token;
      if (tok !== null) headers['x-ov-token'] = tok;
      const res = await fetch(url + apiPath, {
        method,
        headers,
        body: body === undefined ? (method === 'GET' || method === 'HEAD' || method === 'DELETE' ? undefined : '{}') : JSON.stringify(body),
      });
      const text = await res.text();
      let parsed: Envelope | null = null;
      try {
        parsed = text ? (JSON.parse(text) as Envelope) : null;
      } catch {
        parsed = null;
      }
      return { status: res.status, headers: res.headers, body: parsed, text };
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        const t = setTimeout(() => proc.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(t);
      }
      if (ownsRoot) fs.rmSync(root, { recursive: true, force: true });
    },
  };
  return server;
}

/** Polls `fn` until it returns a truthy value (a hang guard, not a timing assertion). */
export async function waitFor<T>(fn: () => Promise<T | undefined | null | false>, what: string, timeoutMs = 120_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
}

/** Sends a raw request (as the shell does) and returns the whole reply text. */
export async function rawHttp(port: number, request: string, timeoutMs = 5000): Promise<string> {
  const net = await import('node:net');
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => sock.write(request));
    let buf = '';
    sock.on('data', (d) => (buf += d.toString('utf8')));
    sock.on('end', () => resolve(buf));
    sock.on('error', reject);
    sock.setTimeout(timeoutMs, () => {
      sock.destroy();
      reject(new Error(`raw request timed out; got: ${buf}`));
    });
  });
}

/** Uploads one file as multipart field `file` (plus text fields) with the token. */
export async function upload(
  server: TestServer,
  apiPath: string,
  file: { name: string; type: string; bytes: Buffer | Uint8Array },
  fields: Record<string, string> = {},
): Promise<ApiReply> {
  const form = new FormData();
  form.append('file', new Blob([new Uint8Array(file.bytes)], { type: file.type }), file.name);
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  const res = await fetch(server.url + apiPath, { method: 'POST', headers: { 'x-ov-token': server.token }, body: form });
  const text = await res.text();
  let body: Envelope | null = null;
  try {
    body = JSON.parse(text) as Envelope;
  } catch {
    body = null;
  }
  return { status: res.status, headers: res.headers, body, text };
}
