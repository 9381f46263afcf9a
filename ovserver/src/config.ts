import fs from 'node:fs';
import path from 'node:path';

export interface ServerConfig {
  port: number;
  dbPath: string;
  workspaceDir: string;
  assetsDir: string;
  ffmpegPath: string;
  bootChallenge: string;
  localToken: string;
  mediaKey: string;
  appVersion: string;
  cloudUrl: string;
  authV2Url: string;
  handshakeKey: string;
}

export type ConfigResult = { ok: true; config: ServerConfig } | { ok: false; error: string };

const REQUIRED = ['PORT', 'DB_PATH', 'WORKSPACE_DIR', 'OV_BOOT_CHALLENGE', 'OV_LOCAL_TOKEN', 'OV_MEDIA_KEY'] as const;

export const HANDSHAKE_KEY_LENGTH = 42;
export const BUILD_SETTINGS_FILE = 'build-settings.json';

/** Reads the handshake key the build put beside the loader. */
export function readHandshakeKey(settingsDir: string): { ok: true; key: string } | { ok: false; error: string } {
  const file = path.join(settingsDir, BUILD_SETTINGS_FILE);
  let parsed: unknown;
  try {
    parsed = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    return { ok: false, error: `cannot read ${file}: ${(e as Error).message}` };
  }
  const key = (parsed as { handshakeKey?: unknown } | null)?.handshakeKey;
  if (typeof key !== 'string' || key.length !== HANDSHAKE_KEY_LENGTH || !/^[\x21-\x7e]+$/.test(key)) {
    return { ok: false, error: `${file}: handshakeKey must be ${HANDSHAKE_KEY_LENGTH} printable ASCII characters` };
  }
  return { ok: true, key };
}

/** Builds the configuration from the launch environment; names what is missing instead of guessing. */
export function loadConfig(env: NodeJS.ProcessEnv, settingsDir: string): ConfigResult {
  const missing = REQUIRED.filter((name) => !env[name] || env[name]!.trim() === '');
  if (missing.length) return { ok: false, error: `missing required environment variable(s): ${missing.join(', ')}` };

  const port = Number(env.PORT);
  if (!Number.isInteger(port) || port < 0 || port > 65535) return { ok: false, error: `PORT is not a valid port: ${env.PORT}` };

  const key = readHandshakeKey(settingsDir);
  if (!key.ok) return { ok: false, error: key.error };

  return {
    ok: true,
    config: {
      port,
      dbPath: path.resolve(env.DB_PATH!),
      workspaceDir: path.resolve(env.WORKSPACE_DIR!),
      assetsDir: env.ASSETS_DIR ? path.resolve(env.ASSETS_DIR) : '',
      ffmpegPath: env.FFMPEG_PATH || 'ffmpeg',
      bootChallenge: env.OV_BOOT_CHALLENGE!,
      localToken: env.OV_LOCAL_TOKEN!,
      mediaKey: env.OV_MEDIA_KEY!,
      appVersion: env.OV_APP_VERSION || '0.0.0',
      cloudUrl: env.OV_CLOUD_URL ?? '',
      authV2Url: env.OV_AUTH_V2_PUBLIC_URL ?? '',
      handshakeKey: key.key,
    },
  };
}
