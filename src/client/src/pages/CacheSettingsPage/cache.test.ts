import { describe, expect, it } from 'vitest';
import { cacheSavedNotice, canSaveFolder, formatBytes } from './cache';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [5, '5.0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [150 * 1024 * 1024, '150 MB'],
    [3 * 1024 ** 5, '3072 TB'],
  ])('%d → %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('folder field rules', () => {
  it.each([
    ['/data/cache', '/data/cache', false],
    ['  /data/cache  ', '/data/cache', false],
    [' /data/new ', '/data/cache', true],
    ['/data/new', undefined, false],
  ])('field %j against stored %j can save: %s', (field, stored, can) => {
    expect(canSaveFolder(field, stored)).toBe(can);
  });

  it('mentions the rebuilt index only when entries were cleared', () => {
    expect(cacheSavedNotice('缓存目录已更新', 0)).toBe('缓存目录已更新');
    expect(cacheSavedNotice('缓存目录已更新', 12)).toBe(
      '缓存目录已更新。旧目录中的文件未搬移、保留在原处；渲染缓存索引已重建（清理 12 条）。',
    );
  });
});
