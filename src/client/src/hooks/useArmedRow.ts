// Which row of a list has its confirmation armed: one at a time, so arming
// another row moves the mark. Pairs with ConfirmButton's `armed` and `onArmedChange`.

import { useCallback, useState } from 'react';

export interface ArmedRow {
  /** The row armed now, or null. */
  armedId: string | null;
  /** The `onArmedChange` for row `id`: a disarming from a row no longer armed changes nothing. */
  armFor: (id: string) => (armed: boolean) => void;
}

export function useArmedRow(): ArmedRow {
  const [armedId, setArmedId] = useState<string | null>(null);
  const armFor = useCallback(
    (id: string) => (armed: boolean) => setArmedId((current) => (armed ? id : current === id ? null : current)),
    [],
  );
  return { armedId, armFor };
}
