// Every choice list that shows a name the user gave. An option holds text only: a name
// beside the app's own words in it is fenced for the bidirectional algorithm, and a name of
// any length is cut short, so neither can garble or stretch the list.

import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import { NeedRow } from '@/components/CastBinder/NeedRow';
import type { AssetNeed, Batch, CharacterCard, VoiceSource } from '@/lib/types';
import { voiceOptionLabel } from './LibraryPage/cardRules';
import { batchOptionLabel } from './ReviewPage/review';
import { RecipeFieldGrid } from './TaskWorkspacePage/RecipeFieldGrid';

vi.mock('@/lib/api', () => ({ mediaUrl: () => undefined }));

const RTL = '报告\u202Egnp.exe';
const LONG = `${'长'.repeat(100_000)}的名字`;
const NAMES = [RTL, LONG];

const voice = (id: string, name: string, over: Partial<VoiceSource> = {}): VoiceSource => ({ id, name, durationMs: 0, createdAt: '', ...over });
const voices = NAMES.map((name, i) => voice(`v${i}`, name));

const optionTexts = (label: string) => Array.from((screen.getByLabelText(label) as HTMLSelectElement).options).map((o) => o.text);

function recipeOptions(label: 'speaker' | 'voiceSource', inherited?: string): string[] {
  render(
    <RecipeFieldGrid
      fields={[{ key: label, label, type: label === 'speaker' ? 'cast_ref' : 'voice_source' }]}
      data={{}}
      castNames={NAMES}
      voiceSources={voices}
      inheritedVoiceName={inherited}
      editable
      onSave={() => {}}
    />,
  );
  return optionTexts(label);
}

function needRowOptions(): string[] {
  const need: AssetNeed = { name: '阿明', desc: '', shots: [] };
  const card: CharacterCard = { id: 'c', name: '阿明', appearance: '', images: [] };
  const noop = () => {};
  render(
    <NeedRow
      need={need}
      card={card}
      voices={voices}
      locked={false}
      cardCount={1}
      hasBatch
      restyling={false}
      anyRestyling={false}
      onSaveAppearance={async () => {}}
      onRefreshCard={async () => card}
      onVoice={noop}
      onPreview={noop}
      onPickImages={noop}
      onRestyle={noop}
      onChoose={noop}
      onUnbind={noop}
      onCreate={noop}
    />,
  );
  return optionTexts('阿明 音色');
}

const batch = (name: string, stats?: Batch['stats']) => ({ id: 'b', name, stats }) as Batch;

/** Left out of any fence, a right-to-left override turns around the app's words after it in the option. */
function unfencedOverride(text: string): boolean {
  const outside = text.replace(/\u2068[^\u2069]*\u2069/g, '');
  return outside.includes('\u202E') && outside !== RTL;
}

describe('a choice list naming what the user named', () => {
  it.each<[string, () => string[]]>([
    ['a clip\'s speaker', () => recipeOptions('speaker')],
    ['a clip\'s voice, following the character\'s voice', () => recipeOptions('voiceSource', RTL)],
    ['a clip\'s voice, following a long-named voice', () => recipeOptions('voiceSource', LONG)],
    ['a character\'s voice in the cast', needRowOptions],
    ['the review\'s task switch', () => NAMES.flatMap((name) => [batchOptionLabel(batch(name, { succeededClips: 3, totalClips: 5 } as Batch['stats'])), batchOptionLabel(batch(name))])],
    ['a character card\'s voice', () => NAMES.flatMap((name) => [voiceOptionLabel(voice('v', name, { durationMs: 12_600, remark: RTL })), voiceOptionLabel(voice('v', name))])],
  ])('%s: fences the name beside the app\'s words and cuts a long one short', (_where, options) => {
    const texts = options();
    expect(texts.some((t) => t.includes('\u202E')), 'the right-to-left name is listed').toBe(true);
    for (const text of texts) {
      expect(unfencedOverride(text), JSON.stringify(text)).toBe(false);
      expect(Array.from(text).length, 'a long name is cut').toBeLessThanOrEqual(80);
    }
  });

  it('lists a name alone unfenced, so typing its first letters still finds it', () => {
    expect(recipeOptions('speaker')).toContain(RTL);
  });
});
