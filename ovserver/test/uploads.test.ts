import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';
import { OVSERVER_ROOT } from './helpers/server.ts';

// Uploads are judged by their bytes: the declared type and the file name are the sender's word.

const pad = (...parts: (number[] | string)[]) =>
  Buffer.concat([...parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p))), Buffer.alloc(64, 0x20)]);

const PNG = fs.readFileSync(path.join(OVSERVER_ROOT, 'assets', 'placeholder.png'));
const WAV = fs.readFileSync(path.join(OVSERVER_ROOT, 'assets', 'silence.wav'));
const BYTES = {
  png: PNG,
  jpeg: pad([0xff, 0xd8, 0xff, 0xe0], 'JFIF'),
  webp: pad('RIFF', [0x24, 0, 0, 0], 'WEBPVP8 '),
  gif: pad('GIF89a'),
  mp4: pad([0, 0, 0, 0x20], 'ftypisom', [0, 0, 2, 0], 'isomiso2avc1mp41'),
  mov: pad([0, 0, 0, 0x14], 'ftypqt  '),
  m4a: pad([0, 0, 0, 0x1c], 'ftypM4A '),
  webm: pad([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81, 0x01, 0x42, 0x82, 0x84], 'webm'),
  mkv: pad([0x1a, 0x45, 0xdf, 0xa3, 0xa3, 0x42, 0x86, 0x81, 0x01, 0x42, 0x82, 0x88], 'matroska'),
  wav: WAV,
  mp3Tagged: pad('ID3', [4, 0, 0, 0, 0, 0, 0]),
  mp3Frame: pad([0xff, 0xfb, 0x90, 0x64]),
  aac: pad([0xff, 0xf1, 0x50, 0x80]),
  ogg: pad('OggS', [0, 2]),
  flac: pad('fLaC', [0, 0, 0, 0x22]),
  text: Buffer.from('这不是图片，只是一段文字。'),
  svg: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(document.domain)</script></svg>'),
  html: Buffer.from('<!doctype html><html><script>fetch("/api/settings")</script></html>'),
};

describe('uploads are checked by content', () => {
  let s: InProcessServer;
  before(async () => {
    s = await startInProcess();
  });
  after(() => s.stop());

  test('each endpoint takes the formats of its kind whatever the name and declared type say', async () => {
    const image = '/api/assets/upload?type=scene&name=x';
    const video = '/api/assets/upload?type=video&name=x';
    const bgm = '/api/assets/upload?type=bgm&name=x';
    const ref = '/api/assets/upload-reference';
    const voice = '/api/voice-sources/upload';
    // endpoint, bytes, file name, declared type, stored extension (null: refused with that message)
    const cases: [string, keyof typeof BYTES, string, string, string | RegExp][] = [
      [image, 'png', 'a.png', 'image/png', '.png'],
      [image, 'jpeg', 'photo.png', 'image/png', '.jpg'],
      [image, 'webp', 'w', '', '.webp'],
      [image, 'png', 'scan.txt', 'text/plain', '.png'],
      [image, 'text', 'a.png', 'image/png', /图片/],
      [image, 'svg', 'logo.svg', 'image/svg+xml', /图片/],
      [image, 'html', 'x.png', 'image/png', /图片/],
      [image, 'gif', 'a.gif', 'image/gif', /图片/],
      [image, 'mp4', 'a.png', 'image/png', /图片/],
      [ref, 'jpeg', 'r.jpeg', 'image/jpeg', '.jpg'],
      [ref, 'svg', 'r.png', 'image/png', /图片/],
      [video, 'mp4', 'clip.mp4', 'video/mp4', '.mp4'],
      [video, 'mov', 'clip.mov', 'video/quicktime', '.mov'],
      [video, 'webm', 'clip.webm', 'video/webm', '.webm'],
      [video, 'mp4', 'clip.html', 'text/html', '.mp4'],
      [video, 'm4a', 'song.mp4', 'video/mp4', /视频/],
      [video, 'mkv', 'clip.webm', 'video/webm', /视频/],
      [video, 'html', 'clip.mp4', 'video/mp4', /视频/],
      [bgm, 'wav', 'song.wav', 'audio/wav', '.wav'],
      [bgm, 'mp3Tagged', 'song.mp3', 'audio/mpeg', '.mp3'],
      [bgm, 'mp3Frame', 'song', '', '.mp3'],
      [bgm, 'aac', 'song.aac', 'audio/aac', '.aac'],
      [bgm, 'm4a', 'song.m4a', 'audio/mp4', '.m4a'],
      [bgm, 'mp4', 'song.m4a', 'audio/x-m4a', '.m4a'],
      [bgm, 'ogg', 'song.ogg', 'audio/ogg', '.ogg'],
      [bgm, 'flac', 'song.flac', 'audio/flac', '.flac'],
      [bgm, 'webm', 'recording.weba', 'audio/webm', '.webm'],
      [bgm, 'png', 'song.mp3', 'audio/mpeg', /音频/],
      [bgm, 'text', 'song.wav', 'audio/wav', /音频/],
      [voice, 'wav', '台词.wav', 'audio/wav', '.wav'],
      [voice, 'svg', '台词.wav', 'audio/wav', /音频/],
    ];
    for (const [url, kind, name, type, expected] of cases) {
      const label = `${url} ${kind} as ${name} (${type || 'no type'})`;
      const r = await s.upload(url, { name, type, bytes: BYTES[kind] }, url === voice ? { name: '台词' } : {});
      if (expected instanceof RegExp) {
        assert.equal(r.status, 400, label);
        assert.match(r.body!.message, expected, label);
        continue;
      }
      assert.equal(r.body?.code, 0, `${label}: ${r.body?.message}`);
      const stored: string = r.body!.data.path ?? r.body!.data.file?.path ?? r.body!.data.files[0].path;
      assert.equal(path.extname(stored), expected, label);
      assert.deepEqual(fs.readFileSync(path.join(s.workspace, stored)), BYTES[kind], label);
    }
    assert.deepEqual(fs.readdirSync(path.join(s.workspace, 'tmp', 'uploads')), [], 'refused uploads leave nothing');
    const stored = [
      ...fs.readdirSync(path.join(s.workspace, 'library'), { recursive: true }),
      ...fs.readdirSync(path.join(s.workspace, 'references')),
    ].map(String);
    assert.deepEqual(stored.filter((f) => /\.(svg|html|txt|gif)$/.test(f)), []);
  });

  test('the library records the detected type; names lose control characters', async () => {
    const cases: [string, string, Record<string, string>, string, string][] = [
      ['/api/assets/upload?type=character', 'x.png\0.html', {}, 'x.png', '.png'],
      ['/api/assets/upload?type=prop&name=%E7%81%AF%01%1B%5B31m', 'lamp.png', {}, '灯[31m', '.png'],
      ['/api/assets/upload?type=style', 'a\u0007b\u0085.jpg', {}, 'ab', '.jpg'],
      ['/api/voice-sources/upload', 'v.wav', { name: '旁白\0.exe' }, '旁白.exe', '.wav'],
    ];
    for (const [url, fileName, fields, name, ext] of cases) {
      const bytes = ext === '.jpg' ? BYTES.jpeg : ext === '.wav' ? BYTES.wav : BYTES.png;
      const r = await s.upload(url, { name: fileName, type: 'application/octet-stream', bytes }, fields);
      assert.equal(r.body?.code, 0, `${JSON.stringify(fileName)}: ${r.body?.message}`);
      const data = r.body!.data;
      assert.equal(data.name, name, JSON.stringify(fileName));
      const file = data.files?.[0] ?? data.file;
      assert.equal(path.extname(file.path), ext, JSON.stringify(fileName));
      if (data.files) assert.equal(file.mimeType, ext === '.jpg' ? 'image/jpeg' : 'image/png');
    }
  });

  test('media replies carry nosniff and a sandbox policy; markup is never served as an image', async () => {
    fs.mkdirSync(path.join(s.workspace, 'old'), { recursive: true });
    fs.writeFileSync(path.join(s.workspace, 'old', 'logo.svg'), BYTES.svg);
    const png = (await s.upload('/api/assets/upload?type=scene&name=p', { name: 'p.png', type: 'image/png', bytes: PNG })).body!.data.files[0].path;
    const cases: [string, string][] = [
      [png, 'image/png'],
      ['old/logo.svg', 'application/octet-stream'],
    ];
    for (const [p, type] of cases) {
      const r = await s.server.app.inject({ method: 'GET', url: `/api/media?path=${encodeURIComponent(p)}&mk=${s.mediaKey}`, headers: { host: '127.0.0.1:3100' } });
      assert.equal(r.statusCode, 200, p);
      assert.equal(r.headers['content-type'], type, p);
      assert.equal(r.headers['x-content-type-options'], 'nosniff', p);
      assert.match(String(r.headers['content-security-policy']), /sandbox/, p);
    }
    assert.equal((await s.api('GET', '/api/settings')).headers['x-content-type-options'], 'nosniff');
  });
});
