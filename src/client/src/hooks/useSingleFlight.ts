// An action that acts once until its request settles: a second click, a
// repeated Enter or a double submit while it runs is ignored.

import { useCallback, useRef, useState } from 'react';

export interface SingleFlight {
  /** The action runs. */
  pending: boolean;
  /**
   * Runs `work` unless an earlier run has not settled; resolves true when it
   * ran (whatever its outcome), false when it was ignored. A failure of
   * `work` rejects as usual.
   */
  run: (work: () => unknown) => Promise<boolean>;
}

export function useSingleFlight(): SingleFlight {
  // The ref answers at once, before React has rendered the pending state.
  const running = useRef(false);
  const [pending, setPending] = useState(false);

  const run = useCallback(async (work: () => unknown): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setPending(true);
    try {
      await work();
      return true;
    } finally {
      running.current = false;
      setPending(false);
    }
  }, []);

  return { pending, run };
}
