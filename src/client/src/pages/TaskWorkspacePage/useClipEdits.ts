// The clip card's edit boxes: text, duration, motion script, opening and
// closing states. Each keeps what is typed across the loads that events and
// polls bring, and shows a conflict instead of saving over a change made
// elsewhere (the page reloads on every clip event).

import { useEditBuffer, type EditBuffer } from '@/hooks/useEditBuffer';
import type { Clip } from '@/lib/types';
import { secondsShown, shownMotionScript, shownStateText } from './clipCard';
import { refusal } from './clipSave';

export interface ClipEditActions {
  onEditText: (text: string, base?: string | null) => Promise<unknown> | void;
  onEditDuration: (durationMs: number) => Promise<unknown> | void;
  onEditField: (key: string, value: unknown, base?: string | null) => Promise<unknown> | void;
}

export interface ClipEdits {
  text: EditBuffer;
  seconds: EditBuffer;
  motionScript: EditBuffer;
  entryState: EditBuffer;
  exitState: EditBuffer;
  /** What each box shows while not edited, to compare a leave against. */
  shown: { text: string; motionScript: string; entryState: string; exitState: string };
}

const trim = (t: string) => t.trim();
/** Seconds as typed → the whole seconds the box shows once saved. */
const secondsAsStored = (t: string) => secondsShown(Math.round(Number(t) * 1000));

export function useClipEdits(clip: Clip, actions: ClipEditActions): ClipEdits {
  const data = clip.data ?? {};
  const shown = {
    text: clip.text ?? '',
    motionScript: shownMotionScript(data.motionScript),
    entryState: shownStateText(data.entryState),
    exitState: shownStateText(data.exitState),
  };
  // A save settles once the page's reload shows it; the reply text is not read. Text saves
  // carry their base, so the back end refuses one over a change the page has not reloaded.
  const saveField = (key: string, shownOf: (v: unknown) => string) => async (t: string, base: string | null) =>
    refusal(await actions.onEditField(key, t, base), (c) => shownOf(c.data?.[key]));
  const text = useEditBuffer(shown.text, async (t, base) => refusal(await actions.onEditText(t, base), (c) => c.text ?? ''), {
    normalize: trim,
  });
  const seconds = useEditBuffer(secondsShown(clip.durationMs), async (t) => {
    await actions.onEditDuration(Math.round(Number(t) * 1000));
  }, { asStored: secondsAsStored });
  const motionScript = useEditBuffer(shown.motionScript, saveField('motionScript', shownMotionScript), {
    normalize: trim,
    asStored: shownMotionScript,
  });
  const entryState = useEditBuffer(shown.entryState, saveField('entryState', shownStateText), { normalize: trim, asStored: shownStateText });
  const exitState = useEditBuffer(shown.exitState, saveField('exitState', shownStateText), { normalize: trim, asStored: shownStateText });
  return { text, seconds, motionScript, entryState, exitState, shown };
}
