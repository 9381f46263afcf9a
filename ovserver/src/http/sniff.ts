import fs from 'node:fs';

// What an uploaded file is, judged by its first bytes only: the declared type and the file
// name are the sender's word and decide nothing. Only formats the page offers are known.

export type MediaKind = 'image' | 'video' | 'audio';

export interface MediaFormat {
  kind: MediaKind;
  mimeType: string;
  /** Extension the stored file gets. */
  ext: string;
}

/** Bytes read from the start of a file; enough for every signature below. */
export const SNIFF_BYTES = 4096;

const f = (kind: MediaKind, mimeType: string, ext: string): MediaFormat => ({ kind, mimeType, ext });

const ascii = (b: Buffer, at: number, text: string) => b.length >= at + text.length && b.toString('latin1', at, at + text.length) === text;

// Brands of ISO media files that hold sound only; any other brand may be a video.
const AUDIO_ONLY_BRANDS = new Set(['M4A ', 'M4B ', 'M4P ', 'F4A ', 'F4B ']);
// Still-image brands (HEIF, AVIF): not a format the page offers.
const IMAGE_BRANDS = new Set(['heic', 'heix', 'hevc', 'hevx', 'mif1', 'msf1', 'avif', 'avis']);
// Top-level atoms an older QuickTime file may start with instead of "ftyp".
const QUICKTIME_ATOMS = new Set(['moov', 'mdat', 'wide', 'free', 'skip', 'pnot']);

/**
 * The formats the bytes can be read as, most specific first: an MP4 or WebM file is a video
 * to a video upload and its sound to an audio upload. Empty when nothing known matches.
 */
export function detectFormats(head: Buffer): MediaFormat[] {
  const b = head;
  if (b.length >= 8 && b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return [f('image', 'image/png', '.png')];
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return [f('image', 'image/jpeg', '.jpg')];
  if (ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP')) return [f('image', 'image/webp', '.webp')];
  if (ascii(b, 0, 'RIFF') && ascii(b, 8, 'WAVE')) return [f('audio', 'audio/wav', '.wav')];
  if (ascii(b, 0, 'OggS')) return [f('audio', 'audio/ogg', '.ogg')];
  if (ascii(b, 0, 'fLaC')) return [f('audio', 'audio/flac', '.flac')];
  if (ascii(b, 0, 'ID3')) return [f('audio', 'audio/mpeg', '.mp3')];
  if (ascii(b, 4, 'ftyp')) {
    const brand = b.toString('latin1', 8, 12);
    if (AUDIO_ONLY_BRANDS.has(brand)) return [f('audio', 'audio/mp4', '.m4a')];
    if (IMAGE_BRANDS.has(brand)) return [];
    const video = brand === 'qt  ' ? f('video', 'video/quicktime', '.mov') : f('video', 'video/mp4', '.mp4');
    return [video, f('audio', 'audio/mp4', '.m4a')];
  }
  if (b.length >= 8 && QUICKTIME_ATOMS.has(b.toString('latin1', 4, 8))) return [f('video', 'video/quicktime', '.mov')];
  if (b.length >= 4 && b.readUInt32BE(0) === 0x1a45dfa3) {
    // EBML: WebM names its document type in the header; other Matroska files are not offered.
    return b.includes('webm', 0, 'latin1') ? [f('video', 'video/webm', '.webm'), f('audio', 'audio/webm', '.webm')] : [];
  }
  if (b.length >= 4 && b[0] === 0xff && (b[1]! & 0xe0) === 0xe0) {
    // An MPEG audio frame header, or AAC in ADTS frames (layer bits 00).
    const layer = (b[1]! >> 1) & 3;
    const version = (b[1]! >> 3) & 3;
    if (layer === 0 && (b[1]! & 0xf6) === 0xf0) return [f('audio', 'audio/aac', '.aac')];
    if (layer !== 0 && version !== 1 && (b[2]! & 0xf0) !== 0xf0) return [f('audio', 'audio/mpeg', '.mp3')];
  }
  return [];
}

/** Reads the first bytes of a file and detects its formats. */
export function detectFileFormats(file: string): MediaFormat[] {
  const fd = fs.openSync(file, 'r');
  try {
    const head = Buffer.alloc(SNIFF_BYTES);
    const n = fs.readSync(fd, head, 0, SNIFF_BYTES, 0);
    return detectFormats(head.subarray(0, n));
  } finally {
    fs.closeSync(fd);
  }
}
