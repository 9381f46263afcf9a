import { describe, expect, it } from 'vitest';
import { bindNotice, canBind, formatMemoryTime, groupMemory, memoryPath, newItemBody, pullNotice, type MemoryItem } from './memory';

describe('memory rules', () => {
  it('formats times locally, "—" for never', () => {
    expect(formatMemoryTime(0)).toBe('—');
    expect(formatMemoryTime(undefined)).toBe('—');
    expect(formatMemoryTime(new Date(2025, 0, 2, 3, 4, 59).getTime())).toBe('2025-01-02 03:04');
  });

  it('groups in display order and leaves out unknown categories and empty groups', () => {
    const item = (key: string, category: string): MemoryItem => ({ key, value: 'v', category, weight: 1, hits: 0 });
    const groups = groupMemory([item('a', 'fact'), item('b', 'preference'), item('c', 'mystery'), item('d', 'fact')]);
    expect(groups.map((g) => [g.label, g.items.map((i) => i.key)])).toEqual([
      ['偏好', ['b']],
      ['事实', ['a', 'd']],
    ]);
  });

  it('builds bodies and paths', () => {
    expect(newItemBody(' k ', ' v ', '  ', 'taste')).toEqual({ key: 'k', value: 'v', category: 'taste' });
    expect(newItemBody('k', 'v', ' n ', 'fact')).toEqual({ key: 'k', value: 'v', note: 'n', category: 'fact' });
    expect(memoryPath('a/b#c d')).toBe('/memory/a%2Fb%23c%20d');
  });

  it.each([
    ['me@x.cn', '12345', false],
    ['me@x.cn', '123456', true],
    ['   ', '123456', false],
    ['me@x.cn', '      ', true],
  ])('account %j, password %j may bind: %s', (account, password, ok) => {
    expect(canBind(account, password)).toBe(ok);
  });

  it.each([
    [2, 1, '已从云端同步：恢复 2 条，删除 1 条'],
    [0, 3, '已从云端同步：删除 3 条'],
    [0, 0, '云端没有新变更'],
  ])('pull applied %d removed %d', (applied, removed, text) => {
    expect(pullNotice(applied, removed)).toBe(text);
  });

  it('words the bind notice by what was restored', () => {
    expect(bindNotice(0, 'a@b.c')).toBe('同步已开启（账号 a@b.c）。本机记忆已加密上传，换设备输同一账号即可带走。');
    expect(bindNotice(4, 'a@b.c')).toBe('同步已开启：从云端恢复 4 条记忆（账号 a@b.c）。以后换设备输同一账号即可带走。');
  });
});
