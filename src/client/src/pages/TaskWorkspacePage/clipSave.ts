// Saving a clip edit over the values it began from: the back end refuses a
// save over a change made elsewhere that the page has not reloaded yet, and
// answers with the clip as stored. A save without a base saves as it is.

import { SaveConflict } from '@/hooks/useEditBuffer';
import { localApi } from '@/lib/api';
import { ApiFailure } from '@/lib/errors';
import type { Clip } from '@/lib/types';

/** The envelope code of a save refused because its base changed elsewhere. */
const EDIT_CONFLICT_CODE = 409;

/** A save refused over a change made elsewhere, with the clip as stored now. */
export interface ClipSaveRefused {
  refused: Clip;
}

const withBase = (body: object, base: object | null) => (base === null ? body : { ...body, base });

/** The body of a text save, with the text the edit began from when known. */
export const textEdit = (text: string, base?: string | null) => withBase({ text }, base == null ? null : { text: base });

/** The body of a save of one `data` key, with the text the edit began from when known. */
export const fieldEdit = (key: string, value: unknown, base?: string | null) =>
  withBase({ data: { [key]: value } }, base == null ? null : { data: { [key]: base } });

/** PATCHes a clip; resolves with the stored clip when the save was refused over its base. */
export async function patchClip(clipId: string, body: object): Promise<ClipSaveRefused | undefined> {
  try {
    await localApi.patch(`/batches/clips/${encodeURIComponent(clipId)}`, body);
    return undefined;
  } catch (e) {
    if (e instanceof ApiFailure && e.code === EDIT_CONFLICT_CODE && e.data && typeof e.data === 'object') {
      return { refused: e.data as Clip };
    }
    throw e;
  }
}

/** For an edit box: a refused save as the conflict it shows, the field read the box's way. */
export function refusal(outcome: unknown, shownOf: (clip: Clip) => string): SaveConflict | undefined {
  if (!outcome || typeof outcome !== 'object' || !('refused' in outcome)) return undefined;
  return new SaveConflict(shownOf((outcome as ClipSaveRefused).refused));
}
