import { errorText } from '@/lib/errors';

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

export function isNetworkError(value: unknown): boolean {
  const text = errorText(value).toLowerCase();
  return NETWORK_MARKERS.some((m) => text.includes(m));
}

export function isEmptyReplyError(value: unknown): boolean {
  return errorText(value).includes(EMPTY_REPLY_MARKER);
}

export function isRetryableChatError(value: unknown): boolean {
  return isNetworkError(value) || isEmptyReplyError(value);
}
