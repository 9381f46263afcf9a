// Replies of the agent endpoints for component tests: one answer as the UI message stream
// the page reads over SSE.

/** The SSE lines of exactly these chunks, as the stream delivered them (a cut stream too). */
export function streamReply(chunks: object[], done = false): Response {
  const payload = chunks.map((c) => `data: ${JSON.stringify(c)}\n\n`).join('') + (done ? 'data: [DONE]\n\n' : '');
  return new Response(payload, { headers: { 'content-type': 'text/event-stream', 'x-vercel-ai-ui-message-stream': 'v1' } });
}

/** One step of an answer carrying these chunks, then the stream's end mark. */
export function agentReply(...chunks: object[]): Response {
  return streamReply([{ type: 'start' }, { type: 'start-step' }, ...chunks, { type: 'finish-step' }, { type: 'finish' }], true);
}

/** A text part, whole. */
export function textChunks(text: string, id = 't'): object[] {
  return [
    { type: 'text-start', id },
    { type: 'text-delta', id, delta: text },
    { type: 'text-end', id },
  ];
}

/** A question card (an ask_user call waiting for its answer). */
export function askChunk(toolCallId: string, input: object): object {
  return { type: 'tool-input-available', toolCallId, toolName: 'ask_user', input };
}
