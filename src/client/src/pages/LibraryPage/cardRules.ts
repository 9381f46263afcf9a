// Pure rules of the character cards: status lines, voice hints, prompts and image lists.

import { MAX_CHAR_REFS } from '@/lib/character-card';
import { VOICE_REF_ENOUGH_MS, VOICE_REF_SHORT_MS } from '@/lib/constants';
import type { CharacterCard, VoiceSource } from '@/lib/types';
import { nameInText, shortName } from '@/lib/userText';

/** Closes the appearance sentence and asks for one full-body front view in the card's own style. */
export const PORTRAIT_PROMPT_SUFFIX =
  '。单人单视角全身站立正面像（禁止三视图、角色设定稿、左右拼图、多视图并列），中性浅灰背景，柔和均匀布光，清晰完整展示面部五官、服装与随身道具，竖屏。画风必须严格遵循外貌描述里指定的那一套（写了「3D游戏角色」「动画」「手绘」就按它渲染，不要擅自换成真人照片/影楼证件照）；画面里只有一个角色，不要出现第二个人，也不要出现同一角色的第二份图。';


export type StatusTone = 'ok' | 'warn' | 'muted';

const boundId = (card: Pick<CharacterCard, 'voiceSourceId'>) => card.voiceSourceId ?? '';

export function cardStatusLine(card: CharacterCard, voiceSources: readonly VoiceSource[]): { text: string; tone: StatusTone } {
  const images = card.images ?? [];
  const count = `定妆照 ${images.length}/${MAX_CHAR_REFS}`;
  if (images.length === 0) return { text: `待出图 · ${count}`, tone: 'warn' };
  const bound = boundId(card);
  if (bound) {
    if (voiceSources.some((v) => v.id === bound)) return { text: `音色已绑 · ${count}`, tone: 'ok' };
    return { text: `${count} · 音源失效`, tone: 'warn' };
  }
  return { text: count, tone: 'muted' };
}

export function voiceBindingHint(
  card: Pick<CharacterCard, 'voiceSourceId'>,
  voiceSources: readonly VoiceSource[],
): { text: string; variant: 'muted' | 'bad' } {
  if (voiceSources.length === 0) return { text: '还没有音源 · 到「出片后端 → 音色克隆」上传', variant: 'muted' };
  const bound = boundId(card);
  if (!bound) return { text: '对话形态按说话人取它', variant: 'muted' };
  const source = voiceSources.find((v) => v.id === bound);
  if (!source) return { text: '音源已不存在，请重新绑定', variant: 'bad' };
  const ms = source.durationMs;
  if (!ms) return { text: '对话形态按说话人取它', variant: 'muted' };
  if (ms < VOICE_REF_SHORT_MS) return { text: `参考仅 ${(ms / 1000).toFixed(1)}s · 太短，基本克隆不出音色`, variant: 'bad' };
  if (ms < VOICE_REF_ENOUGH_MS) return { text: `参考仅 ${(ms / 1000).toFixed(1)}s · 只会轻微偏向，建议 15s 以上`, variant: 'bad' };
  return { text: `参考 ${Math.round(ms / 1000)}s · 够用`, variant: 'muted' };
}

/** Option text of a voice source in the binding selector. */
export function voiceOptionLabel(source: VoiceSource): string {
  const more: string[] = [];
  if (source.durationMs) more.push(`${Math.round(source.durationMs / 1000)}s`);
  if (source.remark) more.push(nameInText(source.remark));
  return more.length > 0 ? [nameInText(source.name), ...more].join(' · ') : shortName(source.name);
}

/** Body of a reference-image generation; the first image, when any, keeps the likeness. */
export function portraitRequest(card: CharacterCard): { prompt: string; referencePaths?: string[] } {
  const body: { prompt: string; referencePaths?: string[] } = { prompt: card.appearance.trim() + PORTRAIT_PROMPT_SUFFIX };
  const first = card.images?.[0]?.path;
  if (first) body.referencePaths = [first];
  return body;
}


/** Paths with the one at `index` moved to the front, the others in their order. */
export function withMainFirst(paths: readonly string[], index: number): string[] {
  if (index <= 0 || index >= paths.length) return [...paths];
  return [paths[index], ...paths.slice(0, index), ...paths.slice(index + 1)];
}

export function cardMatches(card: Pick<CharacterCard, 'name' | 'appearance'>, keyword: string): boolean {
  const k = keyword.trim().toLowerCase();
  if (!k) return true;
  return card.name.toLowerCase().includes(k) || (card.appearance ?? '').toLowerCase().includes(k);
}

