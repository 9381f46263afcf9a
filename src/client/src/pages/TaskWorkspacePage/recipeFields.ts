// Choice lists of the recipe's extra clip fields.

import { namesLooselyMatch } from '@/lib/asset-plan';
import type { AssetPlan, Clip, VoiceSource } from '@/lib/types';

/** "视频自带": keep the video model's own voice. */
export const NATIVE_VOICE = '__native__';

/** Speakers to choose from: the cast, then a stored speaker no longer in it, each once. */
export function castOptions(castNames: readonly string[], stored: unknown): string[] {
  const out: string[] = [];
  for (const name of castNames) {
    if (name.trim() !== '' && !out.includes(name)) out.push(name);
  }
  if (typeof stored === 'string' && stored.trim() !== '' && !out.includes(stored)) out.push(stored);
  return out;
}

/** Name of the voice a clip follows when its voice field is left empty, via speaker → cast card → voice. */
export function inheritedVoiceName(
  clip: Pick<Clip, 'data'>,
  plan: AssetPlan | null | undefined,
  cardVoices: Readonly<Record<string, string>>,
  voiceSources: readonly VoiceSource[],
): string | undefined {
  const raw = clip.data?.speaker;
  const speaker = typeof raw === 'string' ? raw.trim() : '';
  if (!speaker) return undefined;
  const cast = plan?.cast ?? {};
  const key = Object.keys(cast).find((name) => namesLooselyMatch(name, speaker));
  if (key === undefined) return undefined;
  const cardId = cast[key];
  if (!cardId) return undefined;
  const voiceId = cardVoices[cardId];
  if (!voiceId) return undefined;
  return voiceSources.find((v) => v.id === voiceId)?.name;
}
