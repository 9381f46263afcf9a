import crypto from 'node:crypto';
import type { FastifyReply, FastifyRequest } from 'fastify';
import type { AppContext } from '../context.js';
import { ApiError } from '../http/envelope.js';
import { killSwitchMessage } from '../policy.js';
import { lastUserMessage, parseChatRequest, type ChatRequest } from './messages.js';
import { Turn, TurnAborted } from './turn.js';

// The HTTP side of the two agent streams. The `ai` package writes the wire format (SSE
// lines, the protocol header); the reply goes out through Fastify's normal send so its
// hooks (CORS among them) apply to the stream as to any other reply.

export type Director = (turn: Turn, request: ChatRequest) => Promise<void>;

/** The agent's text when it has nothing to say; the page offers a retry for it. */
export const EMPTY_REPLY_TEXT = '智能体没有返回任何内容，请重试';
/** The agent's text when its turn failed in a way nobody foresaw. */
export const AGENT_FAILURE_TEXT = '智能体处理出错，请稍后重试';

/**
 * Words in a plain user message that make the agent misbehave on purpose, so the page's
 * error paths can be shown and tested: an error chunk, a dropped connection, an empty
 * answer, a refused request.
 */
export type Hook = 'error' | 'cut' | 'empty' | 'busy' | null;

export function hookOf(text: string): Hook {
  // Scripts and reference-video messages are the user's material, not instructions.
  if (!text || text.includes('全文如下：') || text.includes('[参考视频素材id:') || text.length > 200) return null;
  if (text.includes('服务繁忙')) return 'busy';
  if (text.includes('空回复')) return 'empty';
  if (text.includes('出错')) return 'error';
  if (text.includes('网络')) return 'cut';
  return null;
}

// The AI SDK is large and only the chat streams need it: it loads with the first chat,
// not with the server.
let aiSdk: Promise<typeof import('ai')> | null = null;
const loadAiSdk = () => (aiSdk ??= import('ai'));

const newId = (prefix: string) => `${prefix}_${crypto.randomUUID().replace(/-/g, '').slice(0, 16)}`;

function sendText(reply: FastifyReply, status: number, text: string): FastifyReply {
  return reply.code(status).type('text/plain; charset=utf-8').send(text);
}

/** Answers one chat request with a UI-message stream written by `director`. */
export async function streamChat(
  ctx: AppContext,
  label: string,
  req: FastifyRequest,
  reply: FastifyReply,
  director: Director,
): Promise<FastifyReply> {
  // Failures before the stream are plain text: the chat shows the body as the error.
  const stopped = killSwitchMessage(ctx, 'ai');
  if (stopped) return sendText(reply, 503, stopped);
  const parsed = parseChatRequest(req.body);
  if (!parsed.ok) return sendText(reply, 400, parsed.error);
  const request = parsed.request;
  const last = request.messages[request.messages.length - 1];
  const hook = last?.role === 'user' ? hookOf(lastUserMessage(request.messages).text) : null;
  if (hook === 'busy') return sendText(reply, 503, '智能体服务繁忙，请稍后再试');

  const { createUIMessageStream, createUIMessageStreamResponse } = await loadAiSdk();
  const abort = new AbortController();
  reply.raw.once('close', () => abort.abort());
  const messageId = request.messageId ?? newId('msg');
  ctx.log(`[agent] ${label} turn ${request.trigger}${request.messageId ? ' (continued)' : ''}`);

  // A refusal of ours is the user's to read; any other failure is told in general words,
  // its detail only logged.
  const failureText = (err: unknown): string => {
    ctx.log(`[agent] ${label} turn failed: ${err instanceof Error ? err.message : String(err)}`);
    return err instanceof ApiError ? `智能体处理出错：${err.message}` : AGENT_FAILURE_TEXT;
  };
  const stream = createUIMessageStream({
    execute: async ({ writer }) => {
      const turn = new Turn({
        write: (chunk) => writer.write(chunk),
        signal: abort.signal,
        speed: ctx.speed,
        newId,
      });
      turn.begin(messageId);
      try {
        if (hook === 'error') {
          await turn.say('好的，我来处理……');
          turn.fail('智能体服务出错了：上游模型返回异常（模拟故障），请稍后重试');
          return;
        }
        if (hook === 'cut') {
          await turn.say('正在连接上游模型……');
          turn.cut();
          return;
        }
        if (hook !== 'empty') await director(turn, request);
        if (turn.isEnded) return;
        if (!turn.hasContent) turn.fail(EMPTY_REPLY_TEXT);
        else turn.finish();
      } catch (err) {
        if (err instanceof TurnAborted || abort.signal.aborted) return;
        turn.fail(failureText(err));
      }
    },
    onError: failureText,
  });
  abort.signal.addEventListener('abort', () => {
    if (!reply.raw.writableFinished) ctx.log(`[agent] ${label} client left mid-stream`);
  });
  const response = createUIMessageStreamResponse({ stream });
  return hook === 'cut' ? sendThenDrop(reply, response) : reply.send(response);
}

/**
 * Writes the answer as it comes, then drops the connection instead of ending the response,
 * as a crashed service would. Every byte written before the drop has reached the socket,
 * so the page always gets the part that was said: only the end is missing.
 */
async function sendThenDrop(reply: FastifyReply, response: Response): Promise<FastifyReply> {
  reply.hijack();
  const raw = reply.raw;
  for (const [name, value] of Object.entries(reply.getHeaders())) if (value !== undefined) raw.setHeader(name, value);
  response.headers.forEach((value, name) => raw.setHeader(name, value));
  raw.writeHead(response.status);
  const reader = response.body!.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      await new Promise<void>((resolve, reject) => raw.write(value, (err) => (err ? reject(err) : resolve())));
    }
  } catch {
    // the page left first
  }
  raw.destroy();
  return reply;
}
