/**
 * The text a page shows for a failure: the message of an error (or of anything carrying
 * one, like a stream's error part), nothing for nothing, else the value as text.
 */
export function errorText(e: unknown): string {
  if (e === null || e === undefined) return '';
  if (typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}

/** True for the rejection of a request that was aborted on purpose. */
export function isAbortError(e: unknown): boolean {
  return (e instanceof DOMException || e instanceof Error) && e.name === 'AbortError';
}

/**
 * A reply the back end refused: the message is the text to show; the
 * envelope's code and data stay on it for callers that act on them.
 */
export class ApiFailure extends Error {
  constructor(
    message: string,
    readonly code: number | undefined,
    readonly data: unknown,
  ) {
    super(message);
    this.name = 'ApiFailure';
  }
}
