import { describe, expect, it, vi } from 'vitest';
import { encodeWav, formatDuration, pcm16, pcmWavBytes, stripExtension, waveformBars } from './voiceFormat';

function readBlob(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

describe('formatDuration', () => {
  it.each([
    [undefined, '时长未知'],
    [0, '时长未知'],
    [12_340, '12.3 秒'],
    [59_900, '59.9 秒'],
    [60_000, '1 分 0 秒'],
    [119_600, '2 分 0 秒'],
    [125_400, '2 分 5 秒'],
  ])('%s ms → %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('waveformBars', () => {
  it('gives 24 stable heights between 22 and 99 percent, different per id', () => {
    const a = waveformBars('voice_abc');
    expect(a).toHaveLength(24);
    expect(waveformBars('voice_abc')).toEqual(a);
    expect(a.every((h) => h >= 22 && h <= 99)).toBe(true);
    expect(waveformBars('voice_abd')).not.toEqual(a);
    // empty id: h starts at 0, first step (0*137+71)%997 = 71 → 22 + 71 % 78
    expect(waveformBars('')[0]).toBe(22 + 71);
  });
});

describe('WAV writing', () => {
  it.each([
    [-1, -32768],
    [1, 32767],
    [-2, -32768],
    [2, 32767],
    [0.5, 16383],
    [-0.5, -16384],
    [0, 0],
  ])('sample %s → %s', (s, v) => {
    expect(pcm16(s)).toBe(v);
  });

  it('writes a canonical 44-byte header and interleaves at most two channels', () => {
    const left = Float32Array.from([1, -1, 0]);
    const right = Float32Array.from([0.5, 0, -0.5]);
    const third = Float32Array.from([0.9, 0.9, 0.9]);
    const bytes = pcmWavBytes([left, right, third], 48_000);
    const v = new DataView(bytes);
    const text = (o: number) => String.fromCharCode(...new Uint8Array(bytes, o, 4));
    expect(bytes.byteLength).toBe(44 + 3 * 2 * 2);
    expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect(v.getUint32(4, true)).toBe(36 + 12);
    expect(v.getUint16(20, true)).toBe(1);
    expect(v.getUint16(22, true)).toBe(2);
    expect(v.getUint32(24, true)).toBe(48_000);
    expect(v.getUint32(28, true)).toBe(48_000 * 4);
    expect(v.getUint16(32, true)).toBe(4);
    expect(v.getUint16(34, true)).toBe(16);
    expect(v.getUint32(40, true)).toBe(12);
    const samples = Array.from({ length: 6 }, (_, i) => v.getInt16(44 + i * 2, true));
    expect(samples).toEqual([32767, 16383, -32768, 0, 0, -16384]);
  });

  it('encodes a decoded mono recording and closes the context, also when decoding fails', async () => {
    const close = vi.fn(async () => undefined);
    const decoded = { numberOfChannels: 1, sampleRate: 44_100, getChannelData: () => Float32Array.from([0.25]) };
    let fail = false;
    class FakeContext {
      decodeAudioData = async () => {
        if (fail) throw new Error('无法解码');
        return decoded;
      };
      close = close;
    }
    // jsdom's Blob has no arrayBuffer(); the browser's has
    const blob = { arrayBuffer: async () => new ArrayBuffer(3) } as unknown as Blob;
    const wav = await encodeWav(blob, FakeContext as unknown as new () => AudioContext);
    expect(wav.type).toBe('audio/wav');
    const view = new DataView(await readBlob(wav));
    expect(view.getUint16(22, true)).toBe(1);
    expect(view.getUint32(24, true)).toBe(44_100);
    expect(view.getInt16(44, true)).toBe(8191);
    expect(close).toHaveBeenCalledTimes(1);

    fail = true;
    await expect(encodeWav(blob, FakeContext as unknown as new () => AudioContext)).rejects.toThrow('无法解码');
    expect(close).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['台词 A.mp3', '台词 A'],
    [' 台词 .wav', ' 台词 '],
    ['a.b.png', 'a.b'],
    ['.png', ''],
    ['noext', 'noext'],
  ])('strips the last extension of %j', (name, base) => {
    expect(stripExtension(name)).toBe(base);
  });
});
