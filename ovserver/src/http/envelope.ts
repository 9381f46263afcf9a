/** The reply envelope of the JSON API: code 0 is success; otherwise `message` is shown to the user. */
export interface Envelope<T = unknown> {
  code: number;
  message: string;
  data: T;
}

export function ok<T>(data: T): Envelope<T> {
  return { code: 0, message: 'ok', data };
}

const OK_ARRAY_HEAD = Buffer.from('{"code":0,"message":"ok","data":[');
const OK_ARRAY_TAIL = Buffer.from(']}');

/**
 * The success envelope around a list whose entries are JSON in UTF-8 bytes already (with
 * their separators); sent with a JSON content type, as it is.
 */
export function okJsonList(entries: Buffer[]): Buffer {
  return Buffer.concat([OK_ARRAY_HEAD, ...entries, OK_ARRAY_TAIL]);
}

/** The reply to a failure nobody foresaw; what went wrong is logged, never sent. */
export const INTERNAL_ERROR_TEXT = '服务器内部错误，请稍后重试';

export function fail(message: string, code = 1, data: unknown = null): Envelope<unknown> {
  return { code, message, data };
}

/**
 * A failure a route can throw from deep inside a service; the error handler turns it
 * into an envelope with this HTTP status.
 */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status = 400,
    readonly code = status === 404 ? 404 : status === 403 ? 403 : 1,
    /** What the failure envelope carries, for callers that act on it. */
    readonly data: unknown = null,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

export const notFound = (what: string) => new ApiError(`${what}不存在或已被删除`, 404);
export const badRequest = (message: string) => new ApiError(message, 400);
