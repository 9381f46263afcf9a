// Fixtures of the tests that run batches to their end or hold them in flight: a render gate,
// the files a run left, and waiting on a batch's status.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor, type Envelope } from './server.ts';

/** The words a run stopped by a full disk ends with, and those of a write refused for it. */
export const DISK_FULL_STOPPED = '磁盘空间不足，生成已停止：请清理数据所在磁盘的空间后点「开跑」继续';
export const DISK_FULL = '磁盘空间不足，无法保存：请清理数据所在磁盘的空间后重试';

/** A test server of either kind: in its own process or in this one. */
interface Api {
  api(method: string, url: string, body?: unknown): Promise<{ body: Envelope | null }>;
}

/**
 * An ffmpeg in `dir` that waits for the file `dir/open` before rendering (capability probes
 * pass at once); every render it holds leaves a `dir/started.<pid>` file.
 */
export function gatedFfmpeg(dir: string): string {
  const real = execFileSync('sh', ['-c', 'command -v "${FFMPEG_PATH:-ffmpeg}"'], { encoding: 'utf8' }).trim();
  const script = path.join(dir, 'ffmpeg');
  fs.writeFileSync(
    script,
    [
      '#!/bin/sh',
      'case "$*" in *-filters*|*-encoders*) exec "' + real + '" "$@";; esac',
      `touch "${dir}/started.$$"`,
      `while [ ! -e "${dir}/open" ]; do sleep 0.05; done`,
      `exec "${real}" "$@"`,
    ].join('\n') + '\n',
    { mode: 0o755 },
  );
  return script;
}

/** Renders the gate of `gatedFfmpeg` holds (started, not yet let through). */
export function gatedRenders(dir: string): number {
  return fs.readdirSync(dir).filter((f) => f.startsWith('started.')).length;
}

/** Files (not folders) below a folder, as paths relative to it. */
export function filesUnder(dir: string): string[] {
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir, { recursive: true })
    .map(String)
    .filter((f) => !fs.statSync(path.join(dir, f)).isDirectory());
}

/** The batch as the server answers it, once `pred` holds for it. */
export function batchWhen(s: Api, id: string, pred: (batch: any) => boolean, what: string): Promise<any> {
  return waitFor(async () => {
    const b = (await s.api('GET', `/api/batches/${id}`)).body!.data;
    return pred(b) ? b : null;
  }, what);
}

/** A new batch of this script, planned. */
export async function plannedBatch(s: Api, fields: { name: string; scriptText: string; defaults?: object }): Promise<any> {
  const id = (await s.api('POST', '/api/batches', fields)).body!.data.id;
  await s.api('POST', `/api/batches/${id}/plan`, {});
  return batchWhen(s, id, (b) => b.status === 'ready', `planning of ${fields.name}`);
}

/** The batch once its run has ended. */
export function runEnded(s: Api, id: string, what = 'the run to end'): Promise<any> {
  return batchWhen(s, id, (b) => b.status !== 'running', what);
}
