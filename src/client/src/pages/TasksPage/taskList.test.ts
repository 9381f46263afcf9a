import { describe, expect, it } from 'vitest';
import type { Batch } from '@/lib/types';
import { clipProgress, selectedIdFromPath, taskAction, taskFacts, visibleTasks } from './taskList';

const batch = (over: Partial<Batch> = {}): Batch =>
  ({ id: 'b1', name: '任务', status: 'draft', createdAt: '2025-03-01T14:05:33Z', ...over }) as Batch;

describe('task list rules', () => {
  it.each([
    ['/tasks', null],
    ['/tasks/', null],
    ['/tasks/abc', 'abc'],
    ['/tasks/abc/more', 'abc'],
    ['/tasksabc', null],
    ['/prep/abc', null],
  ])('%s selects %j', (path, id) => {
    expect(selectedIdFromPath(path, '/tasks')).toBe(id);
  });

  it('filters by status and a trimmed, case-insensitive name, keeping reply order', () => {
    const list = [
      batch({ id: '1', name: 'Alpha 短剧', status: 'ready' }),
      batch({ id: '2', name: '', status: 'ready' }),
      batch({ id: '3', name: 'alphabet', status: 'failed' }),
    ];
    expect(visibleTasks(list, '  ALPHA ', 'all').map((t) => t.id)).toEqual(['1', '3']);
    expect(visibleTasks(list, '', 'ready').map((t) => t.id)).toEqual(['1', '2']);
    expect(visibleTasks(list, 'zzz', 'all')).toEqual([]);
  });

  it.each([
    ['nothing but a time', batch(), ['2025-03-01 14:05', '尚未生成分镜']],
    [
      'every fact',
      batch({
        stats: { totalClips: 8, succeededClips: 3, actualDurationMs: 1499, estimatedCost: 1.5 },
        defaults: { resolution: { width: 1080, height: 1920 }, aspectRatio: '9:16' } as Batch['defaults'],
      }),
      ['2025-03-01 14:05', '片段 3/8', '成片 1s', '¥1.50', '1080×1920 · 9:16'],
    ],
    [
      'no cost, no ratio, missing succeeded count',
      batch({
        createdAt: '',
        stats: { totalClips: 2, estimatedCost: 0 },
        defaults: { resolution: { width: 640, height: 640 } } as Batch['defaults'],
      }),
      ['片段 0/2', '640×640'],
    ],
  ])('facts: %s', (_, task, facts) => {
    expect(taskFacts(task)).toEqual(facts);
  });

  it.each([
    [{}, null],
    [{ totalClips: 0, succeededClips: 0 }, null],
    [{ totalClips: 3, succeededClips: 1 }, 33],
    [{ totalClips: 3 }, 0],
    [{ totalClips: 2, succeededClips: 5 }, 100],
  ])('progress of %j is %j', (stats, pct) => {
    expect(clipProgress(batch({ stats }))).toBe(pct);
  });

  it.each([
    ['draft', 'start'],
    ['ready', 'start'],
    ['paused', 'start'],
    ['partial', 'start'],
    ['failed', 'start'],
    ['running', 'pause'],
    ['planning', 'pause'],
    ['succeeded', null],
    ['cancelled', null],
    ['pending', null],
    ['archived', null],
  ])('%s offers %j', (status, action) => {
    expect(taskAction(status)).toBe(action);
  });
});
