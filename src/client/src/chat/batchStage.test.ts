import { describe, expect, it } from 'vitest';
import type { Batch } from '@/lib/types';
import { batchStage, countPlanNeeds, formatElapsed, isBatchActive } from './batchStage';

const batch = (over: Partial<Batch>): Batch =>
  ({ id: 'b', name: 'n', status: 'draft', createdAt: '', defaults: {}, ...over }) as Batch;

describe('batchStage', () => {
  const plan = { needs: { character: [{}, {}, {}], scene: [{}, {}] } } as unknown as Batch['assetPlan'];
  const jobs = [{}, {}] as Batch['jobs'];
  it.each([
    [{ status: 'draft' }, ['planning', 3, '已创建批次', '等待开始规划…', true]],
    [{ status: 'planning' }, ['planning', 30, '正在拆分镜', 'LLM 正在把文案拆成片段并盘点素材需求', true]],
    [{ status: 'ready', jobs, stats: { totalClips: 14 }, assetPlan: plan }, ['ready', 100, '规划完成', '2 个主题 · 14 个分镜 · 5 项素材需求', false]],
    [{ status: 'ready' }, ['ready', 100, '规划完成', '0 个主题 · 0 个分镜 · 0 项素材需求', false]],
    [{ status: 'running', stats: { totalClips: 0, succeededClips: 0 } }, ['producing', 0, '生产中', '已完成 0/0 个分镜', true]],
    [{ status: 'running', stats: { totalClips: 8, succeededClips: 3 } }, ['producing', 38, '生产中', '已完成 3/8 个分镜', false]],
    [{ status: 'succeeded', stats: { totalClips: 8, succeededClips: 8 } }, ['done', 100, '全部出片完成', '8 个分镜已产出', false]],
    [{ status: 'partial', stats: { totalClips: 8, succeededClips: 5 } }, ['done', 100, '部分出片完成', '5/8 个分镜成功，其余失败', false]],
    [{ status: 'failed', error: { message: '额度不足' } }, ['failed', 100, '出片失败', '额度不足', false]],
    [{ status: 'failed' }, ['failed', 100, '出片失败', '全部主题失败', false]],
    [{ status: 'cancelled' }, ['failed', 100, '已取消', '批次已取消，不会继续生产', false]],
    [{ status: 'paused' }, ['producing', 0, '已暂停', '批次暂停中', true]],
  ])('%o', (over, [stage, percent, title, detail, indeterminate]) => {
    expect(batchStage(batch(over as Partial<Batch>))).toEqual({ stage, percent, title, detail, indeterminate });
  });

  it.each(['pending', 'weird', ''])('status %j has no stage', (status) => {
    expect(batchStage(batch({ status }))).toBeNull();
  });

  it('has no stage without a batch', () => expect(batchStage(null)).toBeNull());
});

describe('countPlanNeeds and activity', () => {
  it.each([
    [undefined, 0],
    [{ needs: {} }, 0],
    [{ needs: { character: [{}], prop: 'x', style: null } }, 1],
  ])('%o → %d', (assetPlan, n) => {
    expect(countPlanNeeds(batch({ assetPlan: assetPlan as Batch['assetPlan'] }))).toBe(n);
  });

  it.each([
    [null, true],
    ['draft', true],
    ['planning', true],
    ['running', true],
    ['ready', false],
    ['pending', false],
    ['paused', false],
    ['succeeded', false],
  ])('status %s active %s', (status, active) => {
    expect(isBatchActive(status === null ? null : batch({ status }))).toBe(active);
  });
});

describe('formatElapsed', () => {
  it.each([
    [0, '0 秒'],
    [59, '59 秒'],
    [60, '1 分钟'],
    [61, '1 分 1 秒'],
    [125, '2 分 5 秒'],
    [3600, '60 分钟'],
  ])('%d → %s', (s, text) => expect(formatElapsed(s)).toBe(text));
});
