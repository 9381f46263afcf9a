import type { AppContext } from '../context.js';
import { createAssetFromFile } from '../assets/service.js';
import { getGenerationJob, putGenerationJob, recordGenerationFailure } from '../generation/service.js';
import { isDiskFull } from '../diskspace.js';
import { ApiError, notFound } from '../http/envelope.js';
import { renderKeyframePng } from '../media/render.js';
import { workspaceAbs } from '../paths.js';
import { killSwitchMessage } from '../policy.js';
import type { CharacterCard } from '../types.js';
import fs from 'node:fs';
import { newId } from '../util.js';
import { Cancelled, cardScope, runWork, type WorkToken } from '../work.js';
import { getCard, MAX_CARD_IMAGES, updateCard } from './service.js';

const PHOTO_MS = 1500;
const PORTRAIT_SIZE = { width: 768, height: 1024 };

/**
 * Runs a "card_photo" job: a portrait from the prompt goes into the library and onto the
 * card (replacing the last image when the card is full). Pollers see the job while it runs;
 * the reply waits for it and is the card with its new image, so the page can show it at once.
 */
export async function generateCardPhoto(ctx: AppContext, cardId: string, prompt: string): Promise<CharacterCard> {
  const card = getCard(ctx, cardId);
  if (!card) throw notFound('角色卡');
  const off = killSwitchMessage(ctx, 'render');
  if (off) throw new ApiError(off, 403);
  if (getGenerationJob(ctx, 'card_photo', '', cardId)?.status === 'running') return card;
  putGenerationJob(ctx, { scope: 'card_photo', batchId: '', refKey: cardId, status: 'running', error: '', label: card.name });
  const makePhoto = async (token: WorkToken): Promise<void> => {
    await token.delay(PHOTO_MS);
    const tmpRel = `tmp/${newId('photo')}.png`;
    try {
      await renderKeyframePng(ctx, `${card.name}\n${prompt || card.appearance}`, tmpRel, PORTRAIT_SIZE);
      token.check();
      // Nothing enters the library unless the card is still there to take it.
      const latest = getCard(ctx, cardId);
      if (!latest) throw new Error('角色卡已被删除');
      const asset = createAssetFromFile(ctx, {
        type: 'character',
        name: `${card.name}-定妆`,
        remark: 'AI 生成',
        mimeType: 'image/png',
        srcPath: workspaceAbs(ctx.config, tmpRel),
        move: true,
      });
      const images = [...latest.images];
      const image = { path: asset.files[0]!.path, remark: 'AI 生成' };
      if (images.length >= MAX_CARD_IMAGES) images[images.length - 1] = image;
      else images.push(image);
      updateCard(ctx, cardId, { images });
    } finally {
      // Moved into the library on success; a failed or cancelled render leaves nothing.
      fs.rmSync(workspaceAbs(ctx.config, tmpRel), { force: true });
    }
    putGenerationJob(ctx, { scope: 'card_photo', batchId: '', refKey: cardId, status: 'succeeded', error: '', label: card.name });
  };
  let settle!: (failure: Error | null) => void;
  const settled = new Promise<Error | null>((resolve) => (settle = resolve));
  runWork(
    ctx,
    `gen:card_photo:${cardId}`,
    async (token) => {
      try {
        await makePhoto(token);
        settle(null);
      } catch (e) {
        // also a cancelled job (shutdown), which reports no failure: the waiting request must end
        settle(e as Error);
        throw e;
      }
    },
    (e) => recordGenerationFailure(ctx, { scope: 'card_photo', batchId: '', refKey: cardId, label: card.name }, e),
    [cardScope(cardId)],
  );
  const failure = await settled;
  // A full disk is answered like every other write that meets it.
  if (failure && isDiskFull(failure)) throw failure;
  if (failure) throw new ApiError(failure instanceof Cancelled ? '出图已取消' : failure.message, 500);
  return getCard(ctx, cardId) ?? card;
}
