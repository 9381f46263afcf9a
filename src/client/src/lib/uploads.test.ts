import { describe, expect, it } from 'vitest';
import { checkUploads, uploadProblem } from './uploads';

const MB = 1024 * 1024;
const file = (name: string, type: string, size = 1000) => ({ name, type, size });

describe('uploadProblem', () => {
  it.each([
    [file('脸.PNG', 'image/png'), 'image', null],
    [file('脸.jpeg', ''), 'image', null],
    [file('脸.webp', 'application/octet-stream'), 'image', null],
    [file('动图.gif', 'image/gif'), 'image', '「动图.gif」：只能上传图片文件（png、jpg、jpeg、webp）'],
    [file('说明.pdf', 'application/pdf'), 'image', '「说明.pdf」：只能上传图片文件（png、jpg、jpeg、webp）'],
    [file('假图.png', 'text/html'), 'image', '「假图.png」：只能上传图片文件（png、jpg、jpeg、webp）'],
    [file('png', ''), 'image', '「png」：只能上传图片文件（png、jpg、jpeg、webp）'],
    [file('大图.png', 'image/png', 20 * MB), 'image', null],
    [file('大图.png', 'image/png', 20 * MB + 1), 'image', '「大图.png」有 20.0 MB，单个文件不能超过 20 MB'],
    [file('空.png', 'image/png', 0), 'image', '「空.png」是空文件，请换一个文件再试'],
    [file('台词 A.mp3', 'audio/mpeg'), 'audio', null],
    [file('川音.m4a', 'audio/x-m4a'), 'audio', null],
    [file('录像.webm', 'video/webm'), 'audio', '「录像.webm」：只能上传音频文件（mp3、wav、m4a、aac、ogg、flac）'],
    [file('长.wav', 'audio/wav', 80 * MB), 'audio', '「长.wav」有 80.0 MB，单个文件不能超过 50 MB'],
  ] as const)('%j as %s', (f, kind, problem) => {
    expect(uploadProblem(f, kind)).toBe(problem);
  });
});

describe('checkUploads', () => {
  it('keeps the order of the files that may go and names every refused one', () => {
    const files = [file('甲.png', 'image/png'), file('空.png', 'image/png', 0), file('乙.png', 'image/png'), file('丙.gif', 'image/gif')];
    expect(checkUploads(files, 'image')).toEqual({
      accepted: [files[0], files[2]],
      refused: ['「空.png」是空文件，请换一个文件再试', '「丙.gif」：只能上传图片文件（png、jpg、jpeg、webp）'],
    });
  });
});
