import { describe, expect, it } from 'vitest';
import { BATCH_STATUS_LABELS, CLIP_STATUS_LABELS, batchDisplayName, clipAssetNeeds, labelOf, shortDateTime } from './labels';
import { readJson } from './storage';

describe('labels', () => {
  it.each([
    [BATCH_STATUS_LABELS, 'running', '生产中'],
    [CLIP_STATUS_LABELS, 'motion_pending', '出片中'],
    [CLIP_STATUS_LABELS, 'exploded', 'exploded'],
    [BATCH_STATUS_LABELS, 'constructor', 'constructor'],
    [BATCH_STATUS_LABELS, undefined, ''],
  ])('labelOf %s', (table, value, expected) => {
    expect(labelOf(table, value)).toBe(expected);
  });

  it.each([
    [['主角', '客栈'], ['主角', '客栈']],
    ['["主角"]', ['主角']],
    ['not json', []],
    ['{"a":1}', []],
    [undefined, []],
    [['a', 3, null, 'b'], ['a', 'b']],
  ])('clipAssetNeeds(%j)', (value, expected) => {
    expect(clipAssetNeeds(value)).toEqual(expected);
  });

  it('formats names and times', () => {
    expect(batchDisplayName('')).toBe('未命名任务');
    expect(shortDateTime('2025-03-04T05:06:07.890Z')).toBe('2025-03-04 05:06');
  });
});

describe('readJson', () => {
  const isList = (v: unknown): v is string[] => Array.isArray(v);
  it.each([
    ['missing', null, ['d']],
    ['malformed', '{oops', ['d']],
    ['wrong shape', '{"a":1}', ['d']],
    ['good', '["x"]', ['x']],
  ])('%s value', (_name, raw, expected) => {
    if (raw !== null) localStorage.setItem('ov.test', raw);
    expect(readJson('ov.test', ['d'], isList)).toEqual(expected);
  });
});
