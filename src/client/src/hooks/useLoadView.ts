// What a region may show of its load. The data shown are the back end's as of the last
// reply; once the back end is gone no reply can come to correct them, so they are no
// longer shown as current: the region reads as unavailable, like a load that failed.

import { BACKEND_GONE_TEXT, useBackendGone } from '@/lib/backend-status';

export type LoadView<T> =
  | { state: 'loading' }
  | { state: 'failed'; error: string }
  | { state: 'ready'; data: T };

/**
 * Ready while there are data and the back end lives; failed when the load failed before
 * any data came, or when the back end is gone; loading otherwise.
 */
export function loadView<T>(data: T | undefined, error: string | null, gone: boolean): LoadView<T> {
  if (gone) return { state: 'failed', error: error ?? BACKEND_GONE_TEXT };
  if (data !== undefined) return { state: 'ready', data };
  if (error !== null) return { state: 'failed', error };
  return { state: 'loading' };
}

/** `loadView` of a `useLatest` state (or any data and error), following the back end's fate. */
export function useLoadView<T>(load: { data: T | undefined; error: string | null }): LoadView<T> {
  return loadView(load.data, load.error, useBackendGone());
}
