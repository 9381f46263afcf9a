// Pure rules of the cast binder: which images a pick stores, which cards a
// batch-style run takes, what a bound card still lacks.

import type { AssetNeed, CharacterCard } from '@/lib/types';

/** Distinct bound cards with at least one image, in need order. */
export function restyleCandidates(
  needs: readonly AssetNeed[],
  cast: Record<string, string>,
  cards: readonly CharacterCard[],
): CharacterCard[] {
  const out: CharacterCard[] = [];
  for (const need of needs) {
    const card = cards.find((c) => c.id === cast[need.name]);
    if (card && (card.images ?? []).length > 0 && !out.includes(card)) out.push(card);
  }
  return out;
}

/** What a bound card still lacks, as the warning lines name it. */
export function missingItems(card: CharacterCard): string[] {
  const items: string[] = [];
  if (!(card.appearance ?? '').trim()) items.push('外貌描述串');
  if ((card.images ?? []).length === 0) items.push('定妆照');
  return items;
}
