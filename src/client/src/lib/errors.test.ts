import { describe, expect, it } from 'vitest';
import { errorText } from './errors';

describe('errorText', () => {
  it.each([
    ['an Error', new Error('超时'), '超时'],
    ['a string', '网络中断', '网络中断'],
    ['a stream part with a message', { type: 'error', message: '没有返回任何内容' }, '没有返回任何内容'],
    ['nothing', undefined, ''],
    ['null', null, ''],
    ['a number', 502, '502'],
  ])('gives the text of %s', (_, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});
