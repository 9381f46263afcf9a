// A page's error bar over a load: the load's failure, unless an action spoke (or the
// user closed the bar) since. What was said holds over the load as it was then; the
// next reply or failure takes the bar back, even a failure whose text repeats.

import { useCallback, useRef, useState } from 'react';

/** The load the bar sits over: its data and its failure, each compared by identity. */
export interface BarLoad {
  data: unknown;
  failure: { text: string } | null;
}

interface Note {
  text: string | null;
  over: BarLoad;
}

export interface ErrorBar {
  /** What the bar shows, or null for no bar. */
  text: string | null;
  /** Puts a text on the bar, or closes it with null, until the load changes. */
  say: (text: string | null) => void;
}

export function useErrorBar(load: BarLoad): ErrorBar {
  const current = useRef(load);
  current.current = { data: load.data, failure: load.failure };
  const [note, setNote] = useState<Note | null>(null);
  const say = useCallback((text: string | null) => setNote({ text, over: current.current }), []);
  const noteHolds = note !== null && note.over.data === load.data && note.over.failure === load.failure;
  return { text: noteHolds ? note.text : (load.failure?.text ?? null), say };
}
