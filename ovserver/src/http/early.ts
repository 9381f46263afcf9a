import http, { type IncomingMessage, type ServerResponse } from 'node:http';
import type { Duplex } from 'node:stream';
import type { ServerConfig } from '../config.js';
import { handshakeReply, pingReply } from '../routes/control.js';
import { fail, type Envelope } from './envelope.js';
import { isAllowedHost, isAllowedOrigin, pathnameOf } from './security.js';

// The port opens before the application has loaded, so the shell's readiness probe and boot
// handshake are answered at once. Every other request, and every event-channel upgrade,
// waits and is handed to the application in arrival order once it is ready. This file
// stays small and loads nothing heavy: it is all that runs before the port opens.

type RequestHandler = (req: IncomingMessage, res: ServerResponse) => void;

/** The handshake body is 79 bytes; anything far larger is not a handshake. */
const HANDSHAKE_BODY_LIMIT = 16 * 1024;

// The timeouts the application framework sets on servers it creates itself.
const KEEP_ALIVE_TIMEOUT_MS = 72_000;

export interface EarlyServer {
  readonly server: http.Server;
  /** Listens on 127.0.0.1; resolves with the port. */
  listen(port: number): Promise<number>;
  /** Hands the held requests and upgrades over, then every later request goes to `handler`. */
  open(handler: RequestHandler): void;
  /** Answers every held request with 503 (the application could not start). */
  refuseHeld(message: string): void;
}

function send(res: ServerResponse, status: number, envelope: Envelope, headers: Record<string, string>): void {
  const body = JSON.stringify(envelope);
  res.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': String(Buffer.byteLength(body)),
  });
  res.end(body);
}

function readBody(req: IncomingMessage, limit: number): Promise<string | null> {
  return new Promise((resolve) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
    });
    req.on('end', () => resolve(size > limit ? null : Buffer.concat(chunks).toString('utf8')));
    req.on('error', () => resolve(null));
  });
}

export function createEarlyServer(config: ServerConfig, log: (line: string) => void): EarlyServer {
  let handler: RequestHandler | null = null;
  const held: [IncomingMessage, ServerResponse][] = [];
  const heldUpgrades: [IncomingMessage, Duplex, Buffer][] = [];

  /** Answers the probe and the handshake as the application would; false for anything else. */
  const answerEarly = (req: IncomingMessage, res: ServerResponse): boolean => {
    const pathname = pathnameOf(req);
    const isPing = req.method === 'GET' && pathname === '/api/ping';
    const isHandshake =
      req.method === 'POST' && pathname === '/api/internal/handshake' && /^application\/json\b/i.test(req.headers['content-type'] ?? '');
    if (!isPing && !isHandshake) return false;
    const headers: Record<string, string> = { 'X-Content-Type-Options': 'nosniff' };
    if (!isAllowedHost(req.headers.host)) {
      send(res, 403, fail('请求来源不被允许', 403), headers);
      return true;
    }
    const origin = req.headers.origin;
    if (origin !== undefined) {
      if (!isAllowedOrigin(origin)) {
        send(res, 403, fail('请求来源不被允许', 403), headers);
        return true;
      }
      headers['Access-Control-Allow-Origin'] = origin;
      headers.Vary = 'Origin';
    }
    if (isPing) {
      send(res, 200, pingReply(config), headers);
      return true;
    }
    void readBody(req, HANDSHAKE_BODY_LIMIT).then((text) => {
      if (text === null) return send(res, 413, fail('请求内容过大', 413), headers);
      let body: unknown = {};
      if (text.trim() !== '') {
        try {
          body = JSON.parse(text);
        } catch {
          return send(res, 400, fail('请求内容不是有效的 JSON', 400), headers);
        }
      }
      const { status, envelope } = handshakeReply(config, body, log);
      send(res, status, envelope, headers);
    });
    return true;
  };

  const server = http.createServer((req, res) => {
    if (handler) return handler(req, res);
    if (!answerEarly(req, res)) held.push([req, res]);
  });
  server.keepAliveTimeout = KEEP_ALIVE_TIMEOUT_MS;
  server.requestTimeout = 0;
  server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    if (!handler) heldUpgrades.push([req, socket, head]);
    // Once open, the event channel has its own listener; an upgrade nobody takes is closed.
    else if (server.listenerCount('upgrade') === 1) socket.destroy();
  });

  return {
    server,
    listen(port) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen({ host: '127.0.0.1', port }, () => {
          server.off('error', reject);
          const addr = server.address();
          resolve(typeof addr === 'object' && addr ? addr.port : port);
        });
      });
    },
    open(h) {
      handler = h;
      // Emitted again so that every listener (the event channel's included) sees them.
      for (const [req, res] of held.splice(0)) {
        if (!req.socket.destroyed) server.emit('request', req, res);
      }
      for (const [req, socket, head] of heldUpgrades.splice(0)) {
        if (!socket.destroyed) server.emit('upgrade', req, socket, head);
      }
    },
    refuseHeld(message) {
      for (const [, res] of held.splice(0)) {
        if (!res.headersSent) send(res, 503, fail(message, 503), { 'X-Content-Type-Options': 'nosniff' });
      }
      for (const [, socket] of heldUpgrades.splice(0)) socket.destroy();
    },
  };
}
