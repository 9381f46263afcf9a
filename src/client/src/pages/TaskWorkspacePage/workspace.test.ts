import { describe, expect, it } from 'vitest';
import type { Batch, Recipe } from '@/lib/types';
import {
  BUILTIN_RECIPES,
  batchFigures,
  batchRecipeId,
  boundIds,
  buildAssetMaps,
  episodeTitle,
  findRecipe,
  isPlanning,
  mergeRecipes,
  needsPolling,
  planCastNames,
} from './workspace';

const settingsRecipe = (id: string, name: string): Recipe =>
  ({ ...BUILTIN_RECIPES[0], id, name, builtin: true, clipFields: [{ key: 'mood', label: '情绪', type: 'enum', options: ['喜'] }] }) as Recipe;

describe('recipe of a batch', () => {
  const merged = mergeRecipes([settingsRecipe('dialogue', '我的对话'), settingsRecipe('custom', '自定义')]);

  it('lets a settings recipe replace a built-in in place and appends new ones, not built-in', () => {
    expect(merged.map((r) => r.id)).toEqual(['explainer', 'monologue', 'dialogue', 'custom']);
    expect(merged[2].name).toBe('我的对话');
    expect(merged[2].builtin).toBe(false);
    expect(mergeRecipes(undefined).map((r) => r.id)).toEqual(['explainer', 'monologue', 'dialogue']);
  });

  it.each([
    ['no recipeId, short drama', { mode: 'short_drama' }, '单主角自述'],
    ['no recipeId, other mode', { mode: 'explainer' }, '知识解说'],
    ['null recipeId', { mode: 'short_drama', recipeId: null }, '单主角自述'],
    ['empty recipeId', { mode: 'short_drama', recipeId: '' }, undefined],
    ['unknown recipeId', { mode: 'short_drama', recipeId: 'nope' }, undefined],
    ['replaced built-in', { mode: 'x', recipeId: 'dialogue' }, '我的对话'],
    ['settings recipe', { mode: 'x', recipeId: 'custom' }, '自定义'],
  ])('%s', (_, defaults, name) => {
    expect(findRecipe(merged, batchRecipeId(defaults as never))?.name).toBe(name);
  });

  it('gives dialogue the speaker and voice fields and the others none', () => {
    expect(BUILTIN_RECIPES.map((r) => r.clipFields.map((f) => `${f.key}:${f.type}`))).toEqual([[], [], ['speaker:cast_ref', 'voiceSource:voice_source']]);
  });
});

describe('episodeTitle', () => {
  it.each([
    [{ title: '第 3 集 逃亡', topic: '' }, 0, '第1集 逃亡'],
    [{ title: '第十集', topic: '' }, 1, '第2集'],
    [{ title: '  第12集  归来 ', topic: '' }, 4, '第5集 归来'],
    [{ title: '第一百零一集：终局', topic: '' }, 0, '第1集 ：终局'],
    [{ title: '序章', topic: '' }, 2, '序章'],
    [{ title: '第三季', topic: '' }, 0, '第三季'],
    [{ title: '  ', topic: '一个很长很长很长很长的话题标题' }, 0, '一个很长很长很长很长的话'],
    [{ title: '', topic: '' }, 2, '主题 3'],
  ])('%j at %i → %s', (job, position, label) => {
    expect(episodeTitle(job, position)).toBe(label);
  });
});

describe('plan helpers', () => {
  const plan = {
    needs: { character: [{ name: '张三', desc: '', shots: [] }, { name: ' ', desc: '', shots: [] }, { name: '王五', desc: '', shots: [] }] },
    cast: { 李四: 'card-1', 张三: 'card-2', '': 'x' },
    bound: { 店铺: ['a1', '', 'a2'], 山坡: [], 重复: ['a1'] },
  };

  it('lists cast keys then character needs, blanks dropped, each once', () => {
    expect(planCastNames(plan)).toEqual(['李四', '张三', '王五']);
    expect(planCastNames(null)).toEqual([]);
  });

  it('maps bound assets with a file and bound cards, and records card voices', () => {
    const ids = boundIds(plan);
    expect([...ids.assetIds]).toEqual(['a1', 'a2']);
    expect([...ids.cardIds]).toEqual(['card-1', 'card-2', 'x']);
    const { assetMap, cardVoices } = buildAssetMaps(
      [
        { id: 'a1', name: '店', files: [{ path: 'lib/a1.png', mimeType: 'image/png' }] },
        { id: 'a2', name: '空', files: [] },
        { id: 'other', name: '未绑定', files: [{ path: 'lib/o.png', mimeType: 'image/png' }] },
      ],
      [
        { id: 'card-1', name: '李四', appearance: '', images: [], voiceSourceId: 'v1' },
        { id: 'card-2', name: '张三', appearance: '', images: [{ path: 'cards/z.png' }], voiceSourceId: '' },
        { id: 'card-9', name: '没绑', appearance: '', images: [{ path: 'cards/n.png' }], voiceSourceId: 'v9' },
      ],
      ids,
    );
    expect(assetMap).toEqual({ a1: { path: 'lib/a1.png' }, 'card-1': { path: '', name: '李四' }, 'card-2': { path: 'cards/z.png', name: '张三' } });
    expect(cardVoices).toEqual({ 'card-1': 'v1' });
  });
});

describe('batch state', () => {
  const batch = (status: string, jobStatuses: string[], stats?: Batch['stats']) =>
    ({ status, stats, jobs: jobStatuses.map((s, i) => ({ id: `j${i}`, status: s })) }) as unknown as Batch;

  it.each([
    ['running episode', batch('running', ['ready', 'running']), true, false],
    ['planning episode', batch('planning', ['planning']), true, true],
    ['planning batch, no planning episode', batch('planning', ['ready']), true, true],
    ['planning batch without episodes', batch('planning', []), true, true],
    ['finished', batch('succeeded', ['succeeded']), false, false],
  ])('%s: polled %s, planning %s', (_, b, polled, planning) => {
    expect(needsPolling(b)).toBe(polled);
    expect(isPlanning(b)).toBe(planning);
  });

  it.each([
    [undefined, '0.0 分钟成片'],
    [{ totalClips: 0, actualDurationMs: 0 }, '0.0 分钟成片'],
    [{ totalClips: 8, succeededClips: 3, actualDurationMs: 90_000, estimatedCost: 1.5 }, '片段 3/8 · 1.5 分钟成片 · ¥1.50'],
    [{ totalClips: 2, succeededClips: 2, actualDurationMs: 12_345, estimatedCost: 0 }, '片段 2/2 · 0.2 分钟成片'],
  ])('figures of %j', (stats, text) => {
    expect(batchFigures(batch('ready', [], stats))).toBe(text);
  });
});
