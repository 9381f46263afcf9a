import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.js';
import { fail, ok } from '../http/envelope.js';
import { handshakeAnswer, secretEquals } from '../http/security.js';
import type { RunningServer } from '../server.js';
import { isRecord } from '../util.js';

// The shell's control protocol: readiness probe, boot handshake and orderly shutdown.
// The shell speaks raw HTTP/1.0 with "Connection: close"; Node answers those as they are.

export function register(app: FastifyInstance, ctx: AppContext, server: RunningServer, onShutdown: () => void): void {
  app.get('/api/ping', async () => ok({ pong: true, version: ctx.config.appVersion }));

  app.post('/api/internal/handshake', async (req, reply) => {
    const body = req.body;
    const response = isRecord(body) ? body.response : undefined;
    const expected = handshakeAnswer(ctx.config.handshakeKey, ctx.config.bootChallenge);
    if (typeof response === 'string' && secretEquals(response, expected)) {
      ctx.log('boot handshake accepted');
      return ok({ accepted: true });
    }
    ctx.log('boot handshake rejected');
    return reply.code(403).send(fail('握手校验失败', 403));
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
