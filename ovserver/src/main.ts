import { loadConfig } from './config.js';
import { buildServer } from './server.js';

export interface MainOptions {
  /** Folder holding build-settings.json (the loader's folder when installed). */
  settingsDir: string;
}

function line(text: string): void {
  process.stdout.write(`[ovserver] ${text}\n`);
}

/** Entry point: read the launch contract, listen on loopback, stop in order on request or signal. */
export async function main(opts: MainOptions): Promise<void> {
  const loaded = loadConfig(process.env, opts.settingsDir);
  if (!loaded.ok) {
    process.stderr.write(`[ovserver] fatal: ${loaded.error}\n`);
    process.exit(2);
  }
  const config = loaded.config;
  const speed = Number(process.env.OVSERVER_SPEED);
  const maxUpload = Number(process.env.OVSERVER_MAX_UPLOAD_BYTES);
  const server = await buildServer(config, {
    speed: Number.isFinite(speed) && speed > 0 ? speed : 1,
    maxUploadBytes: Number.isInteger(maxUpload) && maxUpload > 0 ? maxUpload : undefined,
    onShutdown: () => setTimeout(() => process.exit(0), 20),
  });

  const stopOnSignal = (sig: string) => {
    line(`${sig} received`);
    void server.stop().finally(() => process.exit(0));
  };
  // The shell never restarts the back end: a stray rejected promise is logged, not fatal.
  process.on('unhandledRejection', (e) => line(`unhandled rejection: ${e instanceof Error ? e.message : String(e)}`));
  process.once('SIGTERM', () => stopOnSignal('SIGTERM'));
  process.once('SIGINT', () => stopOnSignal('SIGINT'));

  try {
    await server.app.listen({ host: '127.0.0.1', port: config.port });
  } catch (e) {
    process.stderr.write(`[ovserver] fatal: cannot listen on 127.0.0.1:${config.port}: ${(e as Error).message}\n`);
    await server.stop();
    process.exit(3);
  }
  const addr = server.app.server.address();
  const port = typeof addr === 'object' && addr ? addr.port : config.port;
  line(`version ${config.appVersion}, workspace ${config.workspaceDir}`);
  line(`listening on 127.0.0.1:${port}`);
}
