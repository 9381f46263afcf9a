import { describe, expect, it } from 'vitest';
import { autoBindAssetsByName, autoBindCastByName, planBindProgress, type LibraryEntry } from './asset-plan';
import { isGenericCharName, namesLooselyMatch } from './character-card';
import type { AssetNeed, AssetPlan } from './types';

const need = (name: string): AssetNeed => ({ name, desc: '', shots: [] });
const entry = (id: string, name: string, remark = ''): LibraryEntry => ({ id, name, remark });

describe('planBindProgress', () => {
  it('counts nothing without a plan', () => {
    expect(planBindProgress(null)).toEqual({ total: 0, bound: 0 });
    expect(planBindProgress(undefined)).toEqual({ total: 0, bound: 0 });
  });

  it('counts cast ids and non-empty bound lists, ignoring empty entries and missing maps', () => {
    const plan: AssetPlan = {
      needs: {
        character: [need('张三'), need('李四'), need('王五')],
        scene: [need('茶馆'), need('街道')],
        prop: [need('信物')],
      },
      cast: { 张三: 'c1', 李四: '' },
      bound: { 茶馆: ['a1'], 街道: [] },
    };
    expect(planBindProgress(plan)).toEqual({ total: 6, bound: 2 });
    expect(planBindProgress({ needs: { style: [need('水墨')] } })).toEqual({ total: 1, bound: 0 });
  });
});

describe('autoBindAssetsByName', () => {
  it.each([
    ['trimmed exact name wins over an earlier substring', ' 张三 ', [entry('a', '张三家'), entry('b', '张三')], 'b'],
    ['exact remark counts as exact', '茶馆', [entry('a', '老茶馆外'), entry('b', '图1', '茶馆')], 'b'],
    ['first substring of name or remark when nothing equals', '店', [entry('a', '山坡'), entry('b', '图', '小店门口'), entry('c', '店铺')], 'b'],
    ['substring test is case-sensitive', 'car', [entry('a', 'CAR')], undefined],
    ['blank need name matches nothing', '   ', [entry('a', ' ')], undefined],
  ])('%s', (_title, name, library, expected) => {
    const result = autoBindAssetsByName({ scene: [need(name as string)] }, { scene: library as LibraryEntry[] });
    expect(result[name as string]?.[0]).toBe(expected);
  });

  it('gives an asset to the first need only, across kinds and in kind order, and skips characters', () => {
    const result = autoBindAssetsByName(
      {
        // style comes after scene in the fixed order even though listed first here
        style: [need('茶馆')],
        character: [need('茶馆')],
        scene: [need('茶馆'), need('茶馆门口')],
      },
      {
        character: [entry('x', '茶馆')],
        scene: [entry('s1', '茶馆')],
        style: [entry('s1', '茶馆')],
      },
    );
    expect(result).toEqual({ 茶馆: ['s1'] });
  });
});

describe('autoBindCastByName', () => {
  it('matches normalised names once per card, first need first', () => {
    const cards = [
      { id: 'c1', name: '张老汉' },
      { id: 'c2', name: '张老汉主角' },
      { id: 'c3', name: '【李 四】' },
    ];
    const result = autoBindCastByName([need('张老汉（主角）'), need('李四'), need('李, 四'), need('（）')], cards);
    expect(result).toEqual({ '张老汉（主角）': 'c2', 李四: 'c3' });
  });
});

describe('character name rules', () => {
  it.each([
    ['角色3', true],
    ['角色 B', true],
    ['角色十二', true],
    ['（主角）', true],
    ['角色', true],
    ['', true],
    [' 路人 ', true],
    ['张老汉', false],
    ['角色甲', false],
    ['主角光环', false],
  ])('isGenericCharName(%j) = %s', (name, expected) => {
    expect(isGenericCharName(name)).toBe(expected);
  });

  it.each([
    ['老王', '隔壁老王', true],
    ['隔壁老王', '老王', true],
    ['老 王。', '老王', true],
    ['', '老王', false],
    [' ，', '老王', false],
    ['老王（化名）', '老王', true],
    ['（老王）', '(老王)', false],
    ['张三', '李四', false],
  ])('namesLooselyMatch(%j, %j) = %s', (a, b, expected) => {
    expect(namesLooselyMatch(a, b)).toBe(expected);
  });
});
