import { describe, expect, it } from 'vitest';
import { defaultAssetName, parseReferenceMarker, withReferenceMarker } from './studio';

describe('reference marker', () => {
  it('round-trips the paths and keeps the text', () => {
    const sent = withReferenceMarker('再亮一点', ['references/a.png', 'characters/b c.jpg']);
    expect(sent).toBe('再亮一点\n\n[参考图: references/a.png | characters/b c.jpg]');
    expect(parseReferenceMarker(sent)).toEqual({ body: '再亮一点', refs: ['references/a.png', 'characters/b c.jpg'] });
    expect(withReferenceMarker('只有字', [])).toBe('只有字');
  });

  it.each([
    ['没有标记', { body: '没有标记', refs: null }],
    ['[参考图: a.png]', { body: '', refs: ['a.png'] }],
    ['前 [参考图:a.png||  b.png ] 后 [参考图: c.png]', { body: '前  后 [参考图: c.png]', refs: ['a.png', 'b.png'] }],
  ])('parses %j', (text, parsed) => {
    expect(parseReferenceMarker(text)).toEqual(parsed);
  });
});

describe('defaultAssetName', () => {
  it.each([
    ['旧街道，黄昏，行人稀少', '旧街道'],
    ['  老 式 煤油灯;木桌', '老式煤油灯'],
    ['Old lamp, wooden desk', 'Oldlamp'],
    ['一二三四五六七八九十一二三四五六七八九十', '一二三四五六七八九十一二'],
    ['', ''],
  ])('%j → %j', (prompt, name) => {
    expect(defaultAssetName(prompt)).toBe(name);
  });
});
