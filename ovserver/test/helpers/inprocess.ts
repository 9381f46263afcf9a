// Builds the server in this process (no port unless asked) with a temporary workspace, for
// tables of route cases through `inject`. One per test file: stopping it stops this process's
// background work for good. The launch contract is tested with the child process of server.ts.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import { buildServer, type RunningServer } from '../../src/server.ts';
import type { ServerConfig } from '../../src/config.ts';
import { makeRoot, OVSERVER_ROOT, TEST_HANDSHAKE_KEY, type Envelope } from './server.ts';

export interface InjectReply<T = any> {
  status: number;
  headers: Record<string, string | string[] | number | undefined>;
  body: Envelope<T> | null;
  raw: Buffer;
}

export interface InProcessServer {
  server: RunningServer;
  root: string;
  workspace: string;
  token: string;
  mediaKey: string;
  logs: string[];
  /** JSON call with the token, like the page. */
  api<T = any>(method: string, url: string, body?: unknown): Promise<InjectReply<T>>;
  /** Multipart upload of one file as field `file`, plus text fields. */
  upload<T = any>(url: string, file: { name: string; type?: string; bytes: Buffer | Uint8Array }, fields?: Record<string, string>): Promise<InjectReply<T>>;
  /** Listens on a free loopback port (for the event channel) and returns the base URL. */
  listen(): Promise<string>;
  stop(): Promise<void>;
}

function parse(raw: Buffer): Envelope | null {
  try {
    return JSON.parse(raw.toString('utf8')) as Envelope;
  } catch {
    return null;
  }
}

export async function startInProcess(opts: { speed?: number; maxUploadBytes?: number; ffmpegPath?: string } = {}): Promise<InProcessServer> {
  const root = makeRoot();
  const workspace = path.join(root, 'workspace');
  const assetsDir = path.join(root, 'assets');
  fs.mkdirSync(workspace, { recursive: true });
  fs.mkdirSync(assetsDir, { recursive: true });
  fs.copyFileSync(path.join(OVSERVER_ROOT, 'assets', 'placeholder.png'), path.join(assetsDir, 'placeholder.png'));
  const token = crypto.randomUUID() + crypto.randomUUID();
  const mediaKey = crypto.randomUUID();
  const config: ServerConfig = {
    port: 0,
    dbPath: path.join(root, 'data', 'app.db'),
    workspaceDir: workspace,
    assetsDir,
    ffmpegPath: opts.ffmpegPath ?? (process.env.FFMPEG_PATH || 'ffmpeg'),
    bootChallenge: crypto.randomUUID() + crypto.randomUUID(),
    localToken: token,
    mediaKey,
    appVersion: '1.0.14',
    cloudUrl: 'https://cloud.invalid',
    authV2Url: 'https://auth.invalid',
    handshakeKey: TEST_HANDSHAKE_KEY,
  };
  process.env.OVSERVER_OPEN_COMMAND = 'true';
  process.env.OVSERVER_POLICY_FILE = path.join(root, 'policy.json');
  const logs: string[] = [];
  const server = await buildServer(config, { speed: opts.speed ?? 50, maxUploadBytes: opts.maxUploadBytes, log: (l) => logs.push(l) });
  const reply = (res: { statusCode: number; headers: InjectReply['headers']; rawPayload: Buffer }): InjectReply => ({
    status: res.statusCode,
    headers: res.headers,
    body: parse(res.rawPayload),
    raw: res.rawPayload,
  });
  return {
    server,
    root,
    workspace,
    token,
    mediaKey,
    logs,
    async api(method, url, body) {
      const res = await server.app.inject({
        method: method as 'GET',
        url,
        headers: { host: '127.0.0.1:3100', 'x-ov-token': token, 'content-type': 'application/json' },
        payload: body === undefined ? undefined : JSON.stringify(body),
      });
      return reply(res);
    },
    async upload(url, file, fields = {}) {
      const form = new FormData();
      form.append('file', new Blob([new Uint8Array(file.bytes)], { type: file.type ?? '' }), file.name);
      for (const [k, v] of Object.entries(fields)) form.append(k, v);
      const res = await server.app.inject({ method: 'POST', url, headers: { host: '127.0.0.1:3100', 'x-ov-token': token }, payload: form });
      return reply(res);
    },
    async listen() {
      await server.app.listen({ host: '127.0.0.1', port: 0 });
      return `http://127.0.0.1:${(server.app.server.address() as AddressInfo).port}`;
    },
    async stop() {
      await server.stop();
      await server.app.close();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
