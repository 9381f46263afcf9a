import { describe, expect, it, vi } from 'vitest';
import { readJson, writeJson, writeString } from './storage';

const isList = (v: unknown): v is number[] => Array.isArray(v);

describe('storage writes', () => {
  it('report success, and report a refused write while the old value stays', () => {
    expect(writeJson('k', [1])).toBe(true);
    expect(readJson('k', [], isList)).toEqual([1]);

    const quota = new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw quota;
    });
    expect(writeJson('k', [1, 2])).toBe(false);
    expect(writeString('k', 'x')).toBe(false);
    expect(readJson('k', [], isList)).toEqual([1]);
  });

  it('reports a value that cannot be written as JSON', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(writeJson('k', cyclic)).toBe(false);
    expect(localStorage.getItem('k')).toBeNull();
  });
});
