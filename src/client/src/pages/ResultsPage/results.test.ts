import { describe, expect, it } from 'vitest';
import type { Batch } from '@/lib/types';
import {
  autoSelect,
  durationText,
  expectedEpisodes,
  groupOutputs,
  listTime,
  outputTitle,
  sizeText,
  type EpisodeOutput,
} from './results';

const out = (jobId: string, over: Partial<EpisodeOutput> = {}): EpisodeOutput => ({
  batchId: 'b',
  batchName: '任务',
  jobId,
  output: { path: `${jobId}.mp4`, name: `${jobId}.mp4` },
  ...over,
});
const task = (id: string, over: Partial<Batch> = {}) => ({ id, name: id, status: 'succeeded', ...over }) as Batch;

describe('results rules', () => {
  it('sorts numbered episodes first, then unnumbered by completion text, missing first', () => {
    const groups = groupOutputs([
      out('e2', { episodeIndex: 2 }),
      out('late', { finishedAt: '2025-02-01T00:00:00Z' }),
      out('e1', { episodeIndex: 1 }),
      out('never'),
      out('other', { batchId: 'x' }),
    ]);
    expect(groups.get('b')!.map((o) => o.jobId)).toEqual(['e1', 'e2', 'never', 'late']);
    expect(groups.get('x')!.map((o) => o.jobId)).toEqual(['other']);
  });

  it('keeps a visible selection, else prefers the first task with outputs', () => {
    const groups = groupOutputs([out('e', { batchId: 'c' })]);
    const visible = [task('a'), task('b'), task('c')];
    expect(autoSelect(visible, 'b', groups)).toBe('b');
    expect(autoSelect(visible, null, groups)).toBe('c');
    expect(autoSelect(visible, 'gone', new Map())).toBe('a');
    expect(autoSelect([], 'gone', groups)).toBe('gone');
  });

  it.each([
    [undefined, '—'],
    [0, '—'],
    [59_400, '59s'],
    [59_600, '1m00s'],
    [65_000, '1m05s'],
    [3_725_000, '62m05s'],
  ])('duration %j → %s', (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it('derives counts, times, sizes and titles', () => {
    expect(expectedEpisodes(task('a', { stats: { totalJobs: 3 } }), 1)).toBe(3);
    expect(expectedEpisodes(task('a', { stats: { totalJobs: 0 } }), 2)).toBe(2);
    const group = [out('1', { finishedAt: '2025-05-02T10:00:00Z' }), out('2', { finishedAt: '2025-01-01T08:30:00Z' })];
    expect(listTime(task('a', { finishedAt: '2025-09-09T09:09:09Z' }), group)).toBe('2025-01-01 08:30');
    expect(listTime(task('a', { finishedAt: '2025-09-09T09:09:09Z' }), [out('1')])).toBe('2025-09-09 09:09');
    expect(listTime(task('a'), [])).toBe('—');
    expect(sizeText(0)).toBe('');
    expect(sizeText(undefined)).toBe('');
    expect(sizeText(1_572_864)).toBe(' · 1.5MB');
    expect([out('a', { title: '开场' }), out('a', { episodeIndex: 3 }), out('a'), out('a', { batchName: '' })].map(outputTitle)).toEqual([
      '开场',
      '第 3 集',
      '任务',
      '未命名成片',
    ]);
  });
});
