import { describe, expect, it } from 'vitest';
import { cardNameProblem } from '@/lib/character-card';
import type { CharacterCard, VoiceSource } from '@/lib/types';
import {
  cardMatches,
  cardStatusLine,
  portraitRequest,
  PORTRAIT_PROMPT_SUFFIX,
  voiceBindingHint,
  voiceOptionLabel,
  withMainFirst,
} from './cardRules';
import { imagesForPaths } from '@/lib/character-card';

const source = (id: string, durationMs: number, remark = ''): VoiceSource => ({
  id,
  name: `音源${id}`,
  remark,
  durationMs,
  createdAt: '',
  file: { path: `voices/${id}.wav` },
});
const card = (over: Partial<CharacterCard> = {}): CharacterCard => ({
  id: 'c1',
  name: '张老汉',
  appearance: '花白短发',
  images: [],
  voiceSourceId: '',
  ...over,
});
const img = (path: string, remark?: string) => (remark === undefined ? { path } : { path, remark });

describe('cardStatusLine', () => {
  const sources = [source('v1', 20_000)];
  it.each([
    ['no images', card(), { text: '待出图 · 定妆照 0/3', tone: 'warn' }],
    ['no images, voice bound', card({ voiceSourceId: 'v1' }), { text: '待出图 · 定妆照 0/3', tone: 'warn' }],
    ['bound and found', card({ images: [img('a')], voiceSourceId: 'v1' }), { text: '音色已绑 · 定妆照 1/3', tone: 'ok' }],
    ['bound but gone', card({ images: [img('a'), img('b')], voiceSourceId: 'gone' }), { text: '定妆照 2/3 · 音源失效', tone: 'warn' }],
    ['not bound', card({ images: [img('a')], voiceSourceId: null }), { text: '定妆照 1/3', tone: 'muted' }],
  ])('%s', (_l, c, line) => {
    expect(cardStatusLine(c, sources)).toEqual(line);
  });
});

describe('voiceBindingHint', () => {
  it.each([
    ['no sources at all', [], 'v1', { text: '还没有音源 · 到「出片后端 → 音色克隆」上传', variant: 'muted' }],
    ['nothing bound', [source('v1', 20_000)], '', { text: '对话形态按说话人取它', variant: 'muted' }],
    ['bound source deleted', [source('v1', 20_000)], 'v9', { text: '音源已不存在，请重新绑定', variant: 'bad' }],
    ['unknown duration', [source('v1', 0)], 'v1', { text: '对话形态按说话人取它', variant: 'muted' }],
    ['4,000 ms', [source('v1', 4_000)], 'v1', { text: '参考仅 4.0s · 太短，基本克隆不出音色', variant: 'bad' }],
    ['14,999 ms', [source('v1', 14_999)], 'v1', { text: '参考仅 15.0s · 只会轻微偏向，建议 15s 以上', variant: 'bad' }],
    ['15,000 ms', [source('v1', 15_000)], 'v1', { text: '参考 15s · 够用', variant: 'muted' }],
  ])('%s', (_l, sources, bound, hint) => {
    expect(voiceBindingHint({ voiceSourceId: bound }, sources)).toEqual(hint);
  });

  it.each([
    [source('1', 12_600, '川音'), '\u2068音源1\u2069 · 13s · \u2068川音\u2069'],
    [source('2', 0), '音源2'],
  ])('labels the option of %j', (s, label) => {
    expect(voiceOptionLabel(s)).toBe(label);
  });
});

describe('card edits and images', () => {
  it('builds the portrait request with the first image only when there is one', () => {
    expect(portraitRequest(card({ appearance: '  老汉  ' }))).toEqual({ prompt: '老汉' + PORTRAIT_PROMPT_SUFFIX });
    expect(portraitRequest(card({ images: [img('a'), img('b')] })).referencePaths).toEqual(['a']);
  });

  it.each([
    [' 张老汉 ', null],
    ['主角', '「主角」这类占位名不能用 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜'],
    ['角色 B', '「角色 B」这类占位名不能用 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜'],
    ['   ', '角色名不能为空 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜'],
  ])('a card named %j: %j', (name, problem) => {
    expect(cardNameProblem(name)).toBe(problem);
  });

  it('reorders with the clicked image first and keeps every remark', () => {
    const c = card({ images: [img('a', '正面'), img('b'), img('c', 'AI 生成')] });
    const paths = withMainFirst(['a', 'b', 'c'], 1);
    expect(paths).toEqual(['b', 'a', 'c']);
    expect(imagesForPaths(c, paths)).toEqual([img('b'), img('a', '正面'), img('c', 'AI 生成')]);
    expect(imagesForPaths(c, ['a', 'b', 'c', 'new'])).toHaveLength(3);
    expect(imagesForPaths(c, ['new'])).toEqual([{ path: 'new' }]);
    expect(withMainFirst(['a', 'b'], 0)).toEqual(['a', 'b']);
  });

  it.each([
    ['', true],
    ['  老汉 ', true],
    ['ABC', true],
    ['短发', true],
    ['王', false],
  ])('keyword %j matches a card named "老汉abc" with appearance "花白短发": %s', (k, hit) => {
    expect(cardMatches({ name: '老汉abc', appearance: '花白短发' }, k)).toBe(hit);
  });
});
