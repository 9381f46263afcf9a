import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { probeFfmpeg } from '../src/media/ffmpeg.ts';

// Rendered keyframes carry shot texts such as "第1集 镜 3": the one font file drawtext gets
// must hold every glyph of them, or the digits come out as empty boxes.

/** The code points of face 0 of a font file, as fontconfig reads them. */
function coverage(file: string): ((cp: number) => boolean) | null {
  const q = spawnSync('fc-query', ['-i', '0', '-f', '%{charset}', file], { encoding: 'utf8' });
  if (q.status !== 0) return null;
  const ranges = q.stdout
    .trim()
    .split(/\s+/)
    .map((r) => r.split('-').map((h) => parseInt(h, 16)))
    .map(([lo, hi]) => [lo, hi ?? lo] as const);
  return (cp) => ranges.some(([lo, hi]) => cp >= lo && cp <= hi);
}

test('the render font holds digits, Latin letters and the CJK of shot texts', (t) => {
  const { fontFile } = probeFfmpeg('/nonexistent/ffmpeg-for-font-probe');
  if (!fontFile) return t.skip('no candidate font is installed');
  const has = coverage(fontFile);
  if (!has) return t.skip('fc-query is not installed');
  const missing = [...'0123456789 Shot AZaz 第集镜雨夜重逢：，。'].filter((ch) => !has(ch.codePointAt(0)!));
  assert.deepEqual(missing, [], `${fontFile} lacks glyphs`);
});
