// Pure helpers of the voices page: duration text, a stable fake waveform, and
// the WAV writer that turns a browser recording into a file the back end takes.

/** "时长未知", "12.3 秒" below a minute, else "2 分 0 秒" (whole seconds). */
export function formatDuration(ms: number | null | undefined): string {
  if (!ms) return '时长未知';
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)} 秒`;
  const total = Math.round(ms / 1000);
  return `${Math.floor(total / 60)} 分 ${total % 60} 秒`;
}

export const WAVEFORM_BAR_COUNT = 24;

/** 24 bar heights in percent, derived from the id alone so a source always looks the same. */
export function waveformBars(id: string): number[] {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) % 997;
  const bars: number[] = [];
  for (let i = 0; i < WAVEFORM_BAR_COUNT; i++) {
    h = (h * 137 + 71) % 997;
    bars.push(22 + ((h + i * 53) % 78));
  }
  return bars;
}

/** A float sample in [-1, 1] as signed 16-bit PCM, cut toward zero. */
export function pcm16(sample: number): number {
  const s = Math.max(-1, Math.min(1, sample));
  return Math.trunc(s < 0 ? s * 32768 : s * 32767);
}

const HEADER_BYTES = 44;

/**
 * Canonical RIFF/WAVE bytes (PCM, 16 bit, little-endian) of planar channel
 * data; at most two channels are written, frames interleaved.
 */
export function pcmWavBytes(channels: ArrayLike<number>[], sampleRate: number): ArrayBuffer {
  const used = channels.slice(0, 2);
  const count = used.length;
  const frames = count > 0 ? used[0].length : 0;
  const dataSize = frames * count * 2;
  const buffer = new ArrayBuffer(HEADER_BYTES + dataSize);
  const view = new DataView(buffer);
  const text = (offset: number, value: string) => {
    for (let i = 0; i < value.length; i++) view.setUint8(offset + i, value.charCodeAt(i));
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataSize, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, count, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * count * 2, true);
  view.setUint16(32, count * 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, dataSize, true);
  let offset = HEADER_BYTES;
  for (let f = 0; f < frames; f++) {
    for (let c = 0; c < count; c++) {
      view.setInt16(offset, pcm16(used[c][f]), true);
      offset += 2;
    }
  }
  return buffer;
}

type AudioContextCtor = new () => AudioContext;

/**
 * Decodes a recording with a default audio context (so at the output's sample
 * rate) and writes it as WAV. The context is closed also when decoding fails.
 */
export async function encodeWav(blob: Blob, Ctx: AudioContextCtor = AudioContext): Promise<Blob> {
  const context = new Ctx();
  try {
    const audio = await context.decodeAudioData(await blob.arrayBuffer());
    const channels: Float32Array[] = [];
    for (let c = 0; c < Math.min(2, audio.numberOfChannels); c++) channels.push(audio.getChannelData(c));
    return new Blob([pcmWavBytes(channels, audio.sampleRate)], { type: 'audio/wav' });
  } finally {
    context.close().catch(() => undefined);
  }
}

export { stripExtension } from '../LibraryPage/fileNames';
