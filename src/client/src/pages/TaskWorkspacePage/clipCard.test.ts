import { describe, expect, it } from 'vitest';
import type { AssetPlan, Clip } from '@/lib/types';
import { clipAssetTiles, durationToSave, frameSizes, hoverPreviewPosition, isContinuation, nonEmptyToSave, stateToSave } from './clipCard';

describe('durationToSave', () => {
  it.each([
    ['2.5', 3000, 2500],
    ['4', 3000, 4000],
    ['3', 3000, undefined],
    ['1', 5000, 1000],
    ['0.5', 3000, undefined],
    ['', 3000, undefined],
    ['  ', 3000, undefined],
    ['abc', 3000, undefined],
    ['Infinity', 3000, undefined],
  ])('%j with %i stored → %s', (text, stored, ms) => {
    expect(durationToSave(text, stored)).toBe(ms);
  });
});

describe('script box save rules', () => {
  it('saves text and motion script only when non-empty and changed; states on any change, empty included', () => {
    expect(nonEmptyToSave('  新 ', '旧')).toBe('新');
    expect(nonEmptyToSave('   ', '旧')).toBeUndefined();
    expect(nonEmptyToSave('旧 ', '旧')).toBeUndefined();
    expect(stateToSave('', '站在门口')).toBe('');
    expect(stateToSave(' 站在门口 ', '站在门口')).toBeUndefined();
  });
});

describe('chains', () => {
  it.each([
    [{ chainId: 'chain-1', chainSeq: 1 }, { chainId: 'chain-1' }, true],
    [{ chainId: 'chain-1', chainSeq: 1 }, { chainId: 'chain-2' }, false],
    [{ chainId: 'chain-1', chainSeq: 0 }, { chainId: 'chain-1' }, false],
    [{ chainId: 'chain-1' }, { chainId: 'chain-1' }, false],
    [{ chainId: 'chain-1', chainSeq: 2 }, undefined, false],
    [{ chainId: null, chainSeq: 1 }, { chainId: null }, false],
  ])('%j after %j continues: %s', (clip, prev, expected) => {
    expect(isContinuation(clip as Clip, prev as Clip | undefined)).toBe(expected);
  });
});

describe('clipAssetTiles', () => {
  const need = (name: string) => ({ name, desc: '', shots: [] });
  const plan: AssetPlan = {
    needs: {
      character: [need('张三'), need('李四'), need('王五')],
      outfit: [need('长衫'), need('短褂'), need('旗袍')],
      scene: [need('茶馆')],
    },
    cast: { 张三: 'card-z', 李四: 'card-l' },
    bound: { 长衫: ['gone', 'o1'], 短褂: ['o2'], 茶馆: [] },
  };
  const assetMap = {
    'card-z': { path: 'z.png', name: '张三' },
    'card-l': { path: '', name: '老李' },
    o1: { path: 'o1.png' },
    o2: { path: 'o2.png' },
  };
  const tiles = (data: Clip['data'], characterNames: string[] = []) =>
    Object.fromEntries(clipAssetTiles({ data, characterNames }, plan, assetMap).map((t) => [t.kind, t]));

  it('shows every need of the plan when the clip names none, or names unparsable JSON', () => {
    for (const data of [{}, { assetNeeds: [] }, { assetNeeds: '[' }, { assetNeeds: '{"a":1}' }]) {
      const t = tiles(data);
      expect(t.character.needs).toEqual(['张三', '李四', '王五']);
      expect(t.outfit.shown).toEqual(['长衫', '短褂']);
      expect(t.outfit.extra).toBe(1);
      expect(t.prop.needs).toEqual([]);
    }
  });

  it('uses the first bound asset the map knows, and needs every shown name to have an image', () => {
    const t = tiles({ assetNeeds: '["长衫","短褂","旗袍","茶馆"]' });
    expect(t.outfit.paths).toEqual(['o1.png', 'o2.png']);
    expect(t.outfit.complete).toBe(true);
    expect(t.scene.complete).toBe(false);
    expect(t.character.needs).toEqual([]);
  });

  it('picks character needs by clip needs, by characterNames, or by the cast card name', () => {
    const t = tiles({ assetNeeds: ['茶馆'] }, ['老李', '王五']);
    expect(t.character.needs).toEqual(['李四', '王五']);
    expect(t.character.complete).toBe(false); // 李四's card has no image
    expect(tiles({ assetNeeds: ['张三'] }).character.paths).toEqual(['z.png']);
  });
});

describe('layout', () => {
  it('falls back to 9:16 sizes for an unknown aspect', () => {
    expect(frameSizes('16:9')).toEqual({ keyframe: 220, row: 240, asset: 180 });
    expect(frameSizes('21:9')).toEqual(frameSizes('9:16'));
  });

  it.each([
    ['fits right', { left: 100, right: 300, top: 50 }, 'image', { left: 312, top: 50, width: 320 }],
    ['flips left', { left: 900, right: 1100, top: 50 }, 'video', { left: 488, top: 50, width: 400 }],
    ['clamped left and top', { left: 100, right: 900, top: -40 }, 'image', { left: 12, top: 12, width: 320 }],
    ['clamped bottom', { left: 100, right: 300, top: 700 }, 'image', { left: 312, top: 560, width: 320 }],
  ])('hover preview %s', (_, rect, kind, expected) => {
    expect(hoverPreviewPosition(rect, kind as 'image' | 'video', { width: 1200, height: 800 })).toEqual(expected);
  });
});
