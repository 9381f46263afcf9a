import { describe, expect, it } from 'vitest';
import { isEmptyReplyError, isNetworkError, isRetryableChatError } from './chatErrors';

describe('chat error tests', () => {
  it.each([
    [new TypeError('Failed to fetch'), true, true],
    [new Error('NETWORK ERROR while reading'), true, true],
    ['TypeError: terminated', true, true],
    [{ message: 'read ECONNRESET' }, true, true],
    [new Error('connect econnrefused 127.0.0.1:3100'), true, true],
    [new Error('socket hang up'), true, true],
    [new Error('fetch failed'), true, true],
    // the desktop web view's word for a request that could not reach the service
    [new TypeError('Load failed'), true, true],
    [new Error('智能体没有返回任何内容'), false, true],
    [new Error('额度不足'), false, false],
    [null, false, false],
    [undefined, false, false],
  ])('%s → network %s, retryable %s', (value, network, retryable) => {
    expect(isNetworkError(value)).toBe(network);
    expect(isRetryableChatError(value)).toBe(retryable);
    expect(isEmptyReplyError(value)).toBe(retryable && !network);
  });
});
