import { spawn } from 'node:child_process';
import fs from 'node:fs';

/** Duration of a WAV file from its header, or null when it is not a plain PCM WAV. */
export function wavDurationMs(file: string): number | null {
  let fd: number | null = null;
  try {
    fd = fs.openSync(file, 'r');
    const head = Buffer.alloc(4096);
    const n = fs.readSync(fd, head, 0, head.length, 0);
    if (n < 44 || head.toString('ascii', 0, 4) !== 'RIFF' || head.toString('ascii', 8, 12) !== 'WAVE') return null;
    let off = 12;
    let byteRate = 0;
    while (off + 8 <= n) {
      const id = head.toString('ascii', off, off + 4);
      const size = head.readUInt32LE(off + 4);
      if (id === 'fmt ') byteRate = head.readUInt32LE(off + 16);
      if (id === 'data') {
        if (!byteRate) return null;
        const dataBytes = Math.min(size, fs.fstatSync(fd).size - off - 8);
        return Math.round((dataBytes / byteRate) * 1000);
      }
      off += 8 + size + (size % 2);
    }
    return null;
  } catch {
    return null;
  } finally {
    if (fd !== null) fs.closeSync(fd);
  }
}

/** Duration of any media file as ffmpeg reports it; null when it cannot tell. */
export function probeDurationMs(ffmpegPath: string, file: string): Promise<number | null> {
  const wav = wavDurationMs(file);
  if (wav !== null) return Promise.resolve(wav);
  return new Promise((resolve) => {
    let err = '';
    const child = spawn(ffmpegPath, ['-hide_banner', '-i', file], { stdio: ['ignore', 'ignore', 'pipe'] });
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    child.stderr.on('data', (d: Buffer) => {
      if (err.length < 20_000) err += d.toString();
    });
    child.on('error', () => {
      clearTimeout(timer);
      resolve(null);
    });
    child.on('close', () => {
      clearTimeout(timer);
      const m = /Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?)/.exec(err);
      resolve(m ? Math.round((Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3])) * 1000) : null);
    });
  });
}
