// Page side of the shell's updater facility.
import { Channel, invoke } from './bridge';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface CheckOptions {
  /** Extra request headers as name/value pairs. */
  headers?: [string, string][];
  /** Milliseconds. */
  timeout?: number;
  proxy?: string;
  /** A platform key of the manifest to use instead of this build's own. */
  target?: string;
}

export interface DownloadOptions {
  headers?: [string, string][];
  timeout?: number;
}

/** What the shell answers for a found update. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** An update the shell keeps for the page until `close()`. */
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date ?? null;
    this.body = meta.body ?? null;
    this.rawJson = meta.rawJson;
  }

  /** Downloads and verifies the installer; the shell keeps the bytes for `install()`. */
  async download(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    await invoke('plugin:updater|download', { rid: this.rid, onEvent: channelFor(onEvent), ...options });
  }

  async install(): Promise<void> {
    await invoke('plugin:updater|install', { rid: this.rid });
  }

  /**
   * Downloads, verifies and starts the installer. When the installer starts, the shell
   * ends, so on success this usually never settles.
   */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    await invoke('plugin:updater|download_and_install', { rid: this.rid, onEvent: channelFor(onEvent), ...options });
  }

  /** Releases the shell's update object. */
  async close(): Promise<void> {
    await invoke('plugin:resources|close', { rid: this.rid });
  }
}

function channelFor(onEvent?: (event: DownloadEvent) => void): Channel<DownloadEvent> {
  const channel = new Channel<DownloadEvent>();
  if (onEvent) channel.onmessage = onEvent;
  return channel;
}

/** Null when there is no newer release. */
export async function check(options?: CheckOptions): Promise<Update | null> {
  const meta = await invoke<UpdateMetadata | null>('plugin:updater|check', { ...options });
  return meta ? new Update(meta) : null;
}
