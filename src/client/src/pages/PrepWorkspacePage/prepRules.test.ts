import { describe, expect, it } from 'vitest';
import { baseName, boundAssetView, canProduce, failureText, fixLabel, statusLine } from './prepRules';
import type { Batch } from '@/lib/types';

describe('preparation rules', () => {
  it.each([
    ['planning', 3, 0, '分镜生成中 —— 清单还在补充（已 3 项），规划结束前不能开生产'],
    ['planning', 0, 0, '分镜生成中 —— 清单出来前先不用管这一页'],
    ['failed', 0, 0, '规划没成功，先「重新规划」再开生产'],
    ['ready', 0, 0, '这条没有素材清单，可以直接开生产'],
    ['ready', 4, 4, '4 项素材已全部落实 —— 可以开生产了'],
    ['partial', 4, 1, '已落实 1/4 项 · 没备齐也能开生产，只是画面一致性会打折'],
  ])('status line for %s with %i needs, %i bound', (status, total, bound, text) => {
    expect(statusLine(status, total, bound)).toBe(text);
  });

  it.each([
    ['ready', true], ['running', true], ['partial', true], ['paused', true],
    ['planning', false], ['succeeded', false], ['failed', false], ['cancelled', false], ['draft', false],
  ])('canProduce(%s) = %s', (status, expected) => {
    expect(canProduce(status)).toBe(expected);
  });

  it('takes the task error, else the first failed episode error', () => {
    const jobs = [
      { status: 'succeeded', error: { message: '旧' } },
      { status: 'failed', error: { message: '第二集超时' } },
    ] as Batch['jobs'];
    expect(failureText({ error: { message: '整体失败' }, jobs } as Batch)).toBe('整体失败');
    expect(failureText({ error: null, jobs } as Batch)).toBe('第二集超时');
    expect(failureText({ jobs: [] } as unknown as Batch)).toBe('');
  });

  it('describes a bound asset from any kind, or says it left the library', () => {
    const library = {
      scene: [{ id: 'a', name: '茶馆', remark: '', thumb: 't/a' }],
      prop: [{ id: 'b', name: '信物', remark: '玉佩', thumb: 't/b' }],
    };
    expect(boundAssetView('a', library)).toEqual({ thumb: 't/a', line: '茶馆' });
    expect(boundAssetView('b', library)).toEqual({ thumb: 't/b', line: '信物 · 玉佩' });
    expect(boundAssetView('x', library)).toEqual({ line: '（素材已不在库里）' });
  });

  it('labels fixes by card name or need kind', () => {
    const cards = [{ id: 'c1', name: '张老汉' }];
    expect(fixLabel({ action: 'regen_cast_ref', cardId: 'c1' }, cards)).toBe('重出「张老汉」批次定妆照');
    expect(fixLabel({ action: 'regen_cast_ref', cardId: 'zz' }, cards)).toBe('重出「角色」批次定妆照');
    expect(fixLabel({ action: 'gen_asset', kind: 'style', needName: '水墨' }, cards)).toBe('画风「水墨」生图中…');
    expect(fixLabel({ action: 'gen_asset', kind: 'bgm', needName: '曲' }, cards)).toBe('bgm「曲」生图中…');
  });

  it.each([['歌.v2.mp3', '歌.v2'], ['song', 'song'], ['.wav', '.wav']])('baseName(%j) = %j', (name, base) => {
    expect(baseName(name)).toBe(base);
  });
});
