import { afterEach, describe, expect, it, vi } from 'vitest';
import { checkUploads, uploadForm, uploadProblem, uploadStatusLine } from './uploads';

const MB = 1024 * 1024;
/** A name as the app's sentences carry it: isolated for bidirectional text. */
const q = (name: string) => `\u2068${name}\u2069`;
const file = (name: string, type: string, size = 1000) => ({ name, type, size });

describe('uploadProblem', () => {
  it.each([
    [file('脸.PNG', 'image/png'), 'image', null],
    [file('脸.jpeg', ''), 'image', null],
    [file('脸.webp', 'application/octet-stream'), 'image', null],
    [file('动图.gif', 'image/gif'), 'image', `「${q('动图.gif')}」：只能上传图片文件（png、jpg、jpeg、webp）`],
    [file('说明.pdf', 'application/pdf'), 'image', `「${q('说明.pdf')}」：只能上传图片文件（png、jpg、jpeg、webp）`],
    [file('假图.png', 'text/html'), 'image', `「${q('假图.png')}」：只能上传图片文件（png、jpg、jpeg、webp）`],
    [file('png', ''), 'image', `「${q('png')}」：只能上传图片文件（png、jpg、jpeg、webp）`],
    [file('大图.png', 'image/png', 20 * MB), 'image', null],
    [file('大图.png', 'image/png', 20 * MB + 1), 'image', `「${q('大图.png')}」有 20.0 MB，单个文件不能超过 20 MB`],
    [file('空.png', 'image/png', 0), 'image', `「${q('空.png')}」是空文件，请换一个文件再试`],
    [file('台词 A.mp3', 'audio/mpeg'), 'audio', null],
    [file('川音.m4a', 'audio/x-m4a'), 'audio', null],
    [file('录像.webm', 'video/webm'), 'audio', `「${q('录像.webm')}」：只能上传音频文件（mp3、wav、m4a、aac、ogg、flac）`],
    [file('长.wav', 'audio/wav', 80 * MB), 'audio', `「${q('长.wav')}」有 80.0 MB，单个文件不能超过 50 MB`],
  ] as const)('%j as %s', (f, kind, problem) => {
    expect(uploadProblem(f, kind)).toBe(problem);
  });
});

describe('checkUploads', () => {
  it('keeps the order of the files that may go and names every refused one', () => {
    const files = [file('甲.png', 'image/png'), file('空.png', 'image/png', 0), file('乙.png', 'image/png'), file('丙.gif', 'image/gif')];
    expect(checkUploads(files, 'image')).toEqual({
      accepted: [files[0], files[2]],
      refused: [`「${q('空.png')}」是空文件，请换一个文件再试`, `「${q('丙.gif')}」：只能上传图片文件（png、jpg、jpeg、webp）`],
    });
  });
});

describe('a refusal names the file without letting it reorder or swamp the sentence', () => {
  it.each([
    ['报告\u202Egnp.exe', '报告\u202Egnp.exe'],
    [`${'长'.repeat(100_000)}.exe`, `${'长'.repeat(27)}…${'长'.repeat(8)}.exe`],
  ])('%#', (name, shown) => {
    expect(uploadProblem(file(name, 'application/x-msdownload'), 'image')).toBe(`「${q(shown)}」：只能上传图片文件（png、jpg、jpeg、webp）`);
  });
});

/** A stand-in for the browser's request object: records what is sent and lets the test answer. */
class FakeXhr {
  static last: FakeXhr;
  method = '';
  url = '';
  headers: Record<string, string> = {};
  body: unknown;
  status = 0;
  responseText = '';
  private listeners: Record<string, (() => void)[]> = {};
  private uploadListeners: ((e: ProgressEvent) => void)[] = [];
  upload = { addEventListener: (_type: string, fn: (e: ProgressEvent) => void) => this.uploadListeners.push(fn) };
  constructor() {
    FakeXhr.last = this;
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name.toLowerCase()] = value;
  }
  addEventListener(type: string, fn: () => void) {
    (this.listeners[type] ??= []).push(fn);
  }
  send(body: unknown) {
    this.body = body;
  }
  abort() {
    this.fire('abort');
  }
  progress(loaded: number, total: number) {
    for (const fn of this.uploadListeners) fn({ loaded, total, lengthComputable: true } as ProgressEvent);
  }
  answer(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.fire('load');
  }
  fire(type: string) {
    for (const fn of this.listeners[type] ?? []) fn();
  }
}

describe('uploadForm', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__OVFW__;
  });

  const sent = async () => {
    await vi.waitFor(() => expect(FakeXhr.last?.body).toBeDefined());
    return FakeXhr.last;
  };

  it('sends the form with the token once the shell gave it, reports the bytes as they go and gives the data', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    window.__OVFW__ = { invoke: vi.fn(async () => ({ token: 'tok', mediaKey: 'mk' })), Channel: class {} as never };
    const form = new FormData();
    form.append('file', new Blob(['x']), 'x.png');
    const progress: [number, number][] = [];
    const reply = uploadForm<{ id: string }>('/assets/upload?type=prop', form, { onProgress: (a, b) => progress.push([a, b]) });
    const xhr = await sent();
    expect([xhr.method, xhr.url, xhr.body]).toEqual(['POST', 'http://127.0.0.1:3100/api/assets/upload?type=prop', form]);
    expect(xhr.headers).toEqual({ 'x-ov-token': 'tok' });
    xhr.progress(1000, 4000);
    xhr.progress(4000, 4000);
    xhr.answer(200, JSON.stringify({ code: 0, message: '', data: { id: 'a1' } }));
    await expect(reply).resolves.toEqual({ id: 'a1' });
    expect(progress).toEqual([
      [1000, 4000],
      [4000, 4000],
    ]);
  });

  it.each([
    ['a refusal without a message', (x: FakeXhr) => x.answer(400, JSON.stringify({ code: 5, message: '' })), '上传失败(5)'],
    ['a refusal', (x: FakeXhr) => x.answer(413, JSON.stringify({ code: 413, message: '文件太大' })), '文件太大'],
    ['a reply that is not JSON', (x: FakeXhr) => x.answer(502, '<html>502</html>'), '本地后台服务的回复无法读取（HTTP 502）'],
    ['a request that never got through', (x: FakeXhr) => x.fire('error'), '无法连接本地后台服务（服务可能已退出）'],
  ])('words %s as the API client does', async (_case, end, message) => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const reply = uploadForm('/voice-sources/upload', new FormData());
    end(await sent());
    await expect(reply).rejects.toThrow(message);
    // Outside the shell there is no token to send.
    expect(FakeXhr.last.headers).toEqual({});
  });

  it('stops the request when its signal aborts', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const stop = new AbortController();
    const reply = uploadForm('/voice-sources/upload', new FormData(), { signal: stop.signal });
    await sent();
    stop.abort();
    await expect(reply).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('uploadStatusLine', () => {
  it.each([
    [{ name: '甲.png', index: 0, count: 1, sent: 0, total: 0 }, '正在上传', '准备发送…'],
    [{ name: '甲.png', index: 1, count: 3, sent: 1.5 * MB, total: 6 * MB }, '正在上传第 2/3 个文件', '1.5 MB / 6.0 MB（25%）'],
    [{ name: '甲.png', index: 0, count: 1, sent: 300 * 1024, total: 900 * 1024 }, '正在上传', '300 KB / 900 KB（33%）'],
    [{ name: '甲.png', index: 2, count: 3, sent: 6 * MB, total: 6 * MB }, '正在上传第 3/3 个文件', '已发送 6.0 MB，等后台存好…'],
  ])('%j', (status, lead, progress) => {
    expect(uploadStatusLine(status)).toEqual({ lead, name: '甲.png', progress });
  });
});
