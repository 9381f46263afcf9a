import type { FastifyInstance } from 'fastify';
import type { ServerConfig } from '../config.js';
import type { AppContext } from '../context.js';
import { fail, ok, type Envelope } from '../http/envelope.js';
import { handshakeAnswer, secretEquals } from '../http/security.js';
import type { RunningServer } from '../server.js';
import { isRecord } from '../util.js';

// The shell's control protocol: readiness probe, boot handshake and orderly shutdown.
// The shell speaks raw HTTP/1.0 with "Connection: close"; Node answers those as they are.
// The probe and the handshake are also answered while the application still loads
// (http/early.ts), with the same replies.

export function pingReply(config: ServerConfig): Envelope {
  return ok({ pong: true, version: config.appVersion });
}

/** The handshake's status and envelope for a parsed request body; logs the outcome. */
export function handshakeReply(config: ServerConfig, body: unknown, log: (line: string) => void): { status: number; envelope: Envelope } {
  const response = isRecord(body) ? body.response : undefined;
  const expected = handshakeAnswer(config.handshakeKey, config.bootChallenge);
  if (typeof response === 'string' && secretEquals(response, expected)) {
    log('boot handshake accepted');
    return { status: 200, envelope: ok({ accepted: true }) };
  }
  log('boot handshake rejected');
  return { status: 403, envelope: fail('握手校验失败', 403) };
}

export function register(app: FastifyInstance, ctx: AppContext, server: RunningServer, onShutdown: () => void): void {
  app.get('/api/ping', async () => pingReply(ctx.config));

  app.post('/api/internal/handshake', async (req, reply) => {
    const { status, envelope } = handshakeReply(ctx.config, req.body, ctx.log);
    return reply.code(status).send(envelope);
  });

  let shutdownStarted = false;
  app.post('/api/tasks/shutdown', async (_req, reply) => {
    if (shutdownStarted) return ok({ shuttingDown: true });
    shutdownStarted = true;
    ctx.log('shutdown requested');
    await server.stop();
    reply.raw.once('finish', () => {
      ctx.log('bye');
      onShutdown();
    });
    return ok({ shuttingDown: true });
  });
}
