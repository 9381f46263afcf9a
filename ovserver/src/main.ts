import fs from 'node:fs';
import path from 'node:path';
import { loadConfig } from './config.js';
import { isDiskFullAt } from './diskspace.js';
import { createEarlyServer } from './http/early.js';
import { probeEnabled } from './http/probe.js';
import type { RunningServer } from './server.js';

export interface MainOptions {
  /** Folder holding build-settings.json (the loader's folder when installed). */
  settingsDir: string;
}

function line(text: string): void {
  process.stdout.write(`[ovserver] ${text}\n`);
}

const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Test knob: the application loads only once this file exists. */
async function waitForStartGate(file: string | undefined): Promise<void> {
  if (!file) return;
  while (!fs.existsSync(file)) await new Promise((resolve) => setTimeout(resolve, 20));
}

/**
 * Why the start failed. A full disk is named by the system's code, whatever SQLite called
 * it, so the shell can tell the user in its own words.
 */
function startFailure(e: unknown, dataDir: string): string {
  const message = e instanceof Error ? e.message : String(e);
  return isDiskFullAt(e, dataDir) && !/\b(ENOSPC|EDQUOT)\b/.test(message) ? `ENOSPC: ${message}` : message;
}

function fatal(text: string, code: number): never {
  process.stderr.write(`[ovserver] fatal: ${text}\n`);
  process.exit(code);
}

/**
 * Entry point: read the launch contract, listen on loopback, then load the application and
 * open the database; stop in order on request or signal. The port opens first, so the
 * shell's probe and handshake are answered at once while the page's first requests wait
 * for the application (see http/early.ts). This module imports nothing heavy: everything
 * else is loaded once the port is open.
 */
export async function main(opts: MainOptions): Promise<void> {
  const loaded = loadConfig(process.env, opts.settingsDir);
  if (!loaded.ok) fatal(loaded.error, 2);
  const config = loaded.config;
  const speed = Number(process.env.OVSERVER_SPEED);
  const maxUpload = Number(process.env.OVSERVER_MAX_UPLOAD_BYTES);

  const early = createEarlyServer(config, line);
  let running: RunningServer | null = null;

  const stopOnSignal = (sig: string) => {
    line(`${sig} received`);
    // Before the application is up nothing is running and the database is not open yet.
    void (running ? running.stop() : Promise.resolve()).finally(() => process.exit(0));
  };
  // The shell never restarts the back end: a stray rejected promise is logged, not fatal.
  process.on('unhandledRejection', (e) => line(`unhandled rejection: ${e instanceof Error ? e.message : String(e)}`));
  process.once('SIGTERM', () => stopOnSignal('SIGTERM'));
  process.once('SIGINT', () => stopOnSignal('SIGINT'));

  let port: number;
  try {
    port = await early.listen(config.port);
  } catch (e) {
    fatal(`cannot listen on 127.0.0.1:${config.port}: ${(e as Error).message}`, 3);
  }
  line(`version ${config.appVersion}, workspace ${config.workspaceDir}`);
  line(`listening on 127.0.0.1:${port}`);

  await waitForStartGate(process.env.OVSERVER_START_GATE);
  try {
    // The application loads in steps with a turn of the event loop between them, so a probe
    // or handshake that arrives meanwhile is answered without waiting for all of it.
    await import('fastify');
    await nextTurn();
    await import('socket.io');
    await nextTurn();
    const { buildServer } = await import('./server.js');
    await nextTurn();
    running = await buildServer(config, {
      speed: Number.isFinite(speed) && speed > 0 ? speed : 1,
      maxUploadBytes: Number.isInteger(maxUpload) && maxUpload > 0 ? maxUpload : undefined,
      onShutdown: () => setTimeout(() => process.exit(0), 20),
      early,
      probe: probeEnabled(process.env),
    });
  } catch (e) {
    early.refuseHeld('服务启动失败，请重启应用');
    fatal(`cannot start: ${startFailure(e, path.dirname(config.dbPath))}`, 1);
  }
}
