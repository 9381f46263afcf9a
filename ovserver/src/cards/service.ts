import type { AppContext } from '../context.js';
import { nextSeq, parseDoc } from '../db.js';
import { deleteGenerationJobsFor } from '../generation/service.js';
import { badRequest, notFound } from '../http/envelope.js';
import type { CharacterCard } from '../types.js';
import { clampText, isRecord, newId, nowIso } from '../util.js';
import { cancelScope, cardScope } from '../work.js';

export const MAX_CARD_IMAGES = 3;
export const MAX_APPEARANCE = 200;

type CardImage = { path: string; remark?: string };

function parseImages(v: unknown): CardImage[] {
  if (!Array.isArray(v)) throw badRequest('图片列表格式不正确');
  if (v.length > MAX_CARD_IMAGES) throw badRequest(`角色卡最多 ${MAX_CARD_IMAGES} 张图片`);
  return v.map((img) => {
    if (!isRecord(img) || typeof img.path !== 'string' || !img.path) throw badRequest('图片缺少路径');
    const out: CardImage = { path: img.path };
    if (typeof img.remark === 'string') out.remark = img.remark;
    return out;
  });
}

function save(ctx: AppContext, card: CharacterCard, seq?: number): void {
  if (seq === undefined) ctx.db.prepare('UPDATE cards SET doc = ? WHERE id = ?').run(JSON.stringify(card), card.id);
  else ctx.db.prepare('INSERT INTO cards(id, seq, doc) VALUES (?, ?, ?)').run(card.id, seq, JSON.stringify(card));
}

/** `name` is not blank. */
export function createCard(
  ctx: AppContext,
  input: { name: string; appearance?: string; images?: unknown; voiceSourceId?: string },
): CharacterCard {
  const card: CharacterCard = {
    id: newId('card'),
    name: clampText(input.name.trim(), 50),
    appearance: clampText(input.appearance?.trim() ?? '', MAX_APPEARANCE),
    images: input.images === undefined ? [] : parseImages(input.images),
    voiceSourceId: input.voiceSourceId ?? '',
    createdAt: nowIso(),
  };
  ctx.db.transaction(() => save(ctx, card, nextSeq(ctx.db)))();
  ctx.log(`[cards] created ${card.id}`);
  return card;
}

/** Newest first, so a new card leads the list. */
export function listCards(ctx: AppContext): CharacterCard[] {
  return (ctx.db.prepare('SELECT doc FROM cards ORDER BY seq DESC').all() as { doc: string }[]).map(
    (r) => JSON.parse(r.doc) as CharacterCard,
  );
}

export function getCard(ctx: AppContext, id: string): CharacterCard | null {
  return parseDoc<CharacterCard>(ctx.db.prepare('SELECT doc FROM cards WHERE id = ?').get(id) as { doc: string } | undefined);
}

/** Partial update: only the keys the patch carries change; `name`, when given, is not blank. */
export function updateCard(
  ctx: AppContext,
  id: string,
  patch: { name?: string; appearance?: string; images?: unknown; voiceSourceId?: string },
): CharacterCard {
  const card = getCard(ctx, id);
  if (!card) throw notFound('角色卡');
  if (patch.name !== undefined) card.name = clampText(patch.name.trim(), 50);
  if (patch.appearance !== undefined) card.appearance = clampText(patch.appearance, MAX_APPEARANCE);
  if (patch.images !== undefined) card.images = parseImages(patch.images);
  if (patch.voiceSourceId !== undefined) card.voiceSourceId = patch.voiceSourceId;
  save(ctx, card);
  return card;
}

/** Deletes a card and stops the image jobs made for it; its pictures stay in the library. */
export function deleteCard(ctx: AppContext, id: string): void {
  if (ctx.db.prepare('DELETE FROM cards WHERE id = ?').run(id).changes === 0) throw notFound('角色卡');
  void cancelScope(cardScope(id));
  deleteGenerationJobsFor(ctx, id);
}

/** Finds a card by exact name (the image studio reuses one instead of making a twin). */
export function findCardByName(ctx: AppContext, name: string): CharacterCard | null {
  return listCards(ctx).find((c) => c.name === name.trim()) ?? null;
}
