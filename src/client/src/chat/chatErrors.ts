const NETWORK_MARKERS = [
  'network error',
  'failed to fetch',
  'fetch failed',
  // WebKit's wording for a request that never reached the service
  'load failed',
  'terminated',
  'socket hang up',
  'econnreset',
  'econnrefused',
];

/** The back end's text for an agent answer without content. */
export const EMPTY_REPLY_MARKER = '没有返回任何内容';

export function errorMessageOf(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object' && typeof (value as { message?: unknown }).message === 'string') {
    return (value as { message: string }).message;
  }
  return String(value);
}

export function isNetworkError(value: unknown): boolean {
  const text = errorMessageOf(value).toLowerCase();
  return NETWORK_MARKERS.some((m) => text.includes(m));
}

export function isEmptyReplyError(value: unknown): boolean {
  return errorMessageOf(value).includes(EMPTY_REPLY_MARKER);
}

export function isRetryableChatError(value: unknown): boolean {
  return isNetworkError(value) || isEmptyReplyError(value);
}
