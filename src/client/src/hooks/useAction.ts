// A page action: one run at a time (a second click while it runs is ignored),
// and its failure handed to the page's error bar as text, never thrown on.

import { useCallback } from 'react';
import { errorText } from '@/lib/errors';
import { useSingleFlight } from './useSingleFlight';

export interface Action {
  /** A run is in flight. */
  pending: boolean;
  /**
   * Runs `work` unless a run is in flight. Clears the bar first; a failure puts its text
   * there, after `label` ("暂停失败：…") when given. Resolves true when `work` ran and succeeded.
   */
  run: (work: () => Promise<unknown>, label?: string) => Promise<boolean>;
}

/** `say` puts a text on the page's error bar, or clears it with null. */
export function useAction(say: (text: string | null) => void): Action {
  const flight = useSingleFlight();
  const { run: runOnce } = flight;
  const run = useCallback(
    async (work: () => Promise<unknown>, label?: string) => {
      let ok = false;
      await runOnce(async () => {
        say(null);
        try {
          await work();
          ok = true;
        } catch (e) {
          say(label ? `${label}失败：${errorText(e)}` : errorText(e));
        }
      });
      return ok;
    },
    [runOnce, say],
  );
  return { pending: flight.pending, run };
}
