import { describe, expect, it } from 'vitest';
import type { Batch, Clip, Job } from '@/lib/types';
import { chooseBatchId, chooseClip, formatClipSeconds, hasVoiceableText, redoOffers } from './review';

const b = (id: string, totalClips?: number) => ({ id, stats: totalClips === undefined ? undefined : { totalClips } }) as Batch;
const c = (id: string, status = 'image_ready', over: Partial<Clip> = {}) => ({ id, status, text: '台词', visualMode: 'i2v', ...over }) as Clip;
const j = (id: string, clips: Clip[]) => ({ id, clips }) as Job;

describe('chooseBatchId', () => {
  it.each([
    [[b('a', 0), b('b', 3)], 'b'],
    [[b('a'), b('b', 0)], 'a'],
    [[], undefined],
  ])('%j → %s', (list, id) => {
    expect(chooseBatchId(list)).toBe(id);
  });
});

describe('chooseClip', () => {
  const jobs = [j('e1', [c('a'), c('b', 'ready'), c('c', 'ready')]), j('e2', [c('x'), c('y')]), j('e3', [])];
  const none = { episodeIndex: 0, selectedId: null, applied: null };

  it.each([
    ['first ready clip', none, null, { episodeIndex: 0, selectedId: 'b', applied: null }],
    ['first clip without a ready one', { ...none, episodeIndex: 1 }, null, { episodeIndex: 1, selectedId: 'x', applied: null }],
    ['kept selection', { ...none, selectedId: 'c' }, null, { episodeIndex: 0, selectedId: 'c', applied: null }],
    ['selection from another episode', { ...none, selectedId: 'y' }, null, { episodeIndex: 0, selectedId: 'b', applied: null }],
    ['empty episode', { episodeIndex: 2, selectedId: 'a', applied: null }, null, { episodeIndex: 2, selectedId: null, applied: null }],
    ['clamped episode', { ...none, episodeIndex: 9 }, null, { episodeIndex: 9, selectedId: null, applied: null }],
    ['query in episode 2', none, 'y', { episodeIndex: 1, selectedId: 'y', applied: 'y' }],
    ['applied query does not pull back', { episodeIndex: 0, selectedId: 'c', applied: 'y' }, 'y', { episodeIndex: 0, selectedId: 'c', applied: 'y' }],
    ['unknown query waits', none, 'zz', { episodeIndex: 0, selectedId: 'b', applied: null }],
  ])('%s', (_, state, query, expected) => {
    expect(chooseClip(jobs, state, query)).toEqual(expected);
  });
});

describe('redo offers', () => {
  it.each([
    ['plain i2v', c('a'), true, [false, false, false]],
    ['chained', c('a', 'ready', { chainSeq: 1 }), true, [true, false, false]],
    ['chained t2v', c('a', 'ready', { chainSeq: 2, visualMode: 't2v' }), true, [true, false, false]],
    ['tts off', c('a'), false, [false, false, true]],
    ['punctuation only', c('a', 'ready', { text: ' ……！？ ～ ' }), true, [false, false, true]],
    ['digits', c('a', 'ready', { text: '3，2，1！' }), true, [false, false, false]],
  ])('%s', (_, clip, tts, disabled) => {
    const offers = redoOffers(clip, tts);
    expect([offers.image.disabled, offers.video.disabled, offers.voice.disabled]).toEqual(disabled);
  });

  it('gives the reasons as written', () => {
    expect(redoOffers(c('a', 'ready', { chainSeq: 2, visualMode: 't2v' }), true).image.reason).toBe('文生视频模式没有关键帧，直接重出视频即可');
    expect(redoOffers(c('a', 'ready', { chainSeq: 2 }), true).image.reason).toBe('续接镜的运动输入来自上一镜末帧，重出关键帧无效；换画面请重出视频');
    expect(redoOffers(c('a', 'ready', { text: '。' }), true).voice.reason).toBe('本镜没有可配音的台词（空台词或纯标点）');
    expect(redoOffers(c('a', 'ready', { text: '。' }), false).voice.reason).toBe('人声随画面同步生成（R7 音画同出），换声音请用「重出视频」');
  });
});

describe('small formatters', () => {
  it.each([
    ['', false],
    ['  \n', false],
    ['「」——！', false],
    ['+=$', false],
    ['好', true],
    ['a', true],
  ])('voiceable %j → %s', (text, ok) => {
    expect(hasVoiceableText(text)).toBe(ok);
  });

  it.each([
    [2500, '2.5s'],
    [3000, '3.0s'],
    [0, '—'],
    [undefined, '—'],
  ])('seconds of %s → %s', (ms, text) => {
    expect(formatClipSeconds(ms)).toBe(text);
  });
});
