import { describe, expect, it } from 'vitest';
import { formatQcMetric, formatQcTime, indexQcReport, type QcCheck, type QcLesson } from './qc';

const check = (id: string, over: Partial<QcCheck>): QcCheck => ({
  id,
  scope: 'clip',
  passed: true,
  violations: [],
  metrics: {},
  tiers: ['L1'],
  checkedAt: '2025-03-14T09:05:07',
  ...over,
});
const lesson = (id: string, over: Partial<QcLesson>): QcLesson => ({
  id,
  scope: 'clip',
  round: 1,
  action: 'regenerate_clip',
  metric: 'faceCollapse',
  outcome: 'fixed',
  ...over,
});

describe('indexQcReport', () => {
  it('keeps the later check of a clip as latest, lists job checks apart and skips checks without a target', () => {
    const a1 = check('a1', { clipId: 'a', passed: false });
    const a2 = check('a2', { clipId: 'a' });
    const j1 = check('j1', { scope: 'job', jobId: 'j' });
    const j2 = check('j2', { scope: 'job', jobId: 'j', passed: false });
    const orphan = check('x', { clipId: '' });
    const other = check('y', { scope: 'episode' as never, clipId: 'a' });
    const index = indexQcReport({
      history: [a1, j1, orphan, a2, other, j2],
      lessons: [lesson('l1', { clipId: 'a' }), lesson('l2', { clipId: 'nocheck' }), lesson('l3', { scope: 'job', jobId: 'j' })],
    });
    const entry = index.byClip.get('a')!;
    expect(entry.latest.id).toBe('a2');
    expect(entry.history.map((c) => c.id)).toEqual(['a1', 'a2']);
    expect(entry.lessons.map((l) => l.id)).toEqual(['l1']);
    expect([...index.byClip.keys()]).toEqual(['a']);
    expect(index.byJob.get('j')!.map((c) => c.id)).toEqual(['j1', 'j2']);
  });

  it('gives empty maps for no report and for a report of job checks only', () => {
    expect(indexQcReport(null).byClip.size).toBe(0);
    const onlyJobs = indexQcReport({ history: [check('j', { scope: 'job', jobId: 'j' })] });
    expect(onlyJobs.byClip.size).toBe(0);
    expect(onlyJobs.byJob.size).toBe(1);
  });
});

describe('formatQcMetric', () => {
  it.each([
    [1920, '1920'],
    [1080, '1080'],
    [29.97, '29.97'],
    [0.5, '0.5'],
    [0.25, '0.25'],
    [0.33333, '0.333'],
    [0.1234, '0.123'],
    [12.5, '12.5'],
    [123.456, '123.5'],
    [150.25, '150.3'],
    [-23.456, '-23.456'],
    [0.0004, '0'],
    [-0.0004, '-0'],
    [0.0005, '0.001'],
    [-150.25, '-150.3'],
    [undefined, '—'],
    [null, '—'],
  ])('%s → %s', (value, text) => {
    expect(formatQcMetric(value)).toBe(text);
  });
});

describe('formatQcTime', () => {
  it('writes month/day and a 24-hour clock in local time', () => {
    const local = new Date(2025, 2, 14, 9, 5, 7).toISOString();
    expect(formatQcTime(local)).toBe('03/14 09:05:07');
    expect(formatQcTime(new Date(2025, 11, 1, 21, 0, 0).toISOString())).toBe('12/01 21:00:00');
  });
});
