// The preparation list and the workspace open beside it show the same task: the
// workspace hands the list every version of the task it shows (its own saves, its
// reloads), so the list's bind figure never lags behind the workspace's.

import { useOutletContext } from 'react-router-dom';
import type { Batch } from '@/lib/types';

export interface PrepListLink {
  /** The workspace shows this version of its task now. */
  showTask: (task: Batch) => void;
}

/** The list beside the workspace; none where the workspace stands alone. */
export function usePrepListLink(): PrepListLink | undefined {
  return useOutletContext<PrepListLink | undefined>();
}
