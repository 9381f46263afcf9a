// The transport of the agent chats: the SDK's default one, plus a check that each answer
// stream really reached its end.
import { DefaultChatTransport } from 'ai';
import type { UIMessage, UIMessageChunk } from 'ai';

/** Chunks after which an answer stream is complete: its finish, or an end the server chose. */
const FINAL_CHUNKS = new Set<string>(['finish', 'error', 'abort']);

/** Error of an answer whose connection dropped; it reads as a network error. */
export const CUT_STREAM_MESSAGE = 'network error: the answer stream ended before it was complete';

/**
 * Passes the chunks on and fails the stream when it ends without a final chunk. The desktop
 * web view ends the body of a dropped connection like a complete one; without this check a
 * cut answer would pass for a finished turn, with no error and no retry.
 */
export function requireStreamEnd(): TransformStream<UIMessageChunk, UIMessageChunk> {
  let complete = false;
  return new TransformStream<UIMessageChunk, UIMessageChunk>({
    transform(chunk, controller) {
      if (FINAL_CHUNKS.has(chunk.type)) complete = true;
      controller.enqueue(chunk);
    },
    flush(controller) {
      if (!complete) controller.error(new TypeError(CUT_STREAM_MESSAGE));
    },
  });
}

export class AgentChatTransport<M extends UIMessage> extends DefaultChatTransport<M> {
  protected processResponseStream(stream: ReadableStream<Uint8Array<ArrayBufferLike>>): ReadableStream<UIMessageChunk> {
    return super.processResponseStream(stream).pipeThrough(requireStreamEnd());
  }
}
