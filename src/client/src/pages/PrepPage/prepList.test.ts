import { describe, expect, it } from 'vitest';
import type { AssetPlan, Batch } from '@/lib/types';
import { planBindProgress } from '@/lib/asset-plan';
import { prepTasks, sameCard, visiblePrepTasks } from './prepList';

const need = (name: string) => ({ name, desc: '', shots: [] });

describe('preparation list rules', () => {
  it.each<[string, AssetPlan | null | undefined, { total: number; bound: number }]>([
    ['no plan', undefined, { total: 0, bound: 0 }],
    ['needs, nothing bound', { needs: { character: [need('张三')], scene: [need('店')] } }, { total: 2, bound: 0 }],
    [
      'bound counts by kind; empty card id and empty list are open',
      {
        needs: { character: [need('张三'), need('李四')], scene: [need('店')], prop: [need('伞')], style: [need('水墨')] },
        cast: { 张三: 'card1', 李四: '' },
        bound: { 店: ['a1'], 伞: [], 张三: ['x'] },
      },
      { total: 5, bound: 2 },
    ],
  ])('%s', (_, plan, progress) => {
    expect(planBindProgress(plan)).toEqual(progress);
  });

  it('keeps only tasks whose preparation can be done, then searches their names', () => {
    const tasks = ['draft', 'pending', 'planning', 'ready', 'running', 'paused', 'succeeded', 'partial', 'failed', 'cancelled', 'odd'].map(
      (status) => ({ id: status, name: `Task ${status}`, status }) as Batch,
    );
    const shown = prepTasks(tasks);
    expect(shown.map((t) => t.id)).toEqual(['planning', 'ready', 'running', 'paused', 'succeeded', 'partial', 'failed']);
    expect(visiblePrepTasks(shown, ' task P').map((t) => t.id)).toEqual(['planning', 'paused', 'partial']);
    expect(visiblePrepTasks(shown, 'draft')).toEqual([]);
  });

  it('tells a task whose card would read differently', () => {
    const base = { id: 't', name: '任务', status: 'ready', assetPlan: { needs: { scene: [need('店'), need('街')] }, bound: {} } } as unknown as Batch;
    const bound = { ...base, assetPlan: { ...base.assetPlan!, bound: { 店: ['a1'] } } };
    expect(sameCard(base, { ...base, createdAt: 'later' })).toBe(true);
    expect(sameCard(base, bound)).toBe(false);
    expect(sameCard(base, { ...base, status: 'running' })).toBe(false);
    expect(sameCard(base, { ...base, name: '改名' })).toBe(false);
  });
});
