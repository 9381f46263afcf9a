import type { Server as HttpServer } from 'node:http';
import { Server as SocketServer, type Socket } from 'socket.io';
import type { ServerEvent } from '../context.js';
import { isAllowedHost, isAllowedOrigin, secretEquals } from '../http/security.js';

// The event channel (Socket.IO on "/ws"): the back end speaks, the page listens. Events are
// tiny and the page reloads on any of them, so a client that stopped reading gains nothing
// from a backlog: once it is too far behind it is cut off and, when it reads again, its
// client library reconnects and the page reloads.

/** Events waiting for a client's transport (long polling holds them until the next poll). */
export const MAX_QUEUED_PACKETS = 5000;
/** Bytes a WebSocket holds beyond what the system has taken. */
export const MAX_BUFFERED_BYTES = 1024 * 1024;

// What the engine keeps per connection. Its queue is not part of the typed API, so it is
// read through this narrow view; a missing field counts as empty.
interface EngineView {
  writeBuffer?: unknown[];
  transport?: { name?: string; socket?: { bufferedAmount?: number; terminate?: () => void } };
  close(discard?: boolean): void;
}

function isFarBehind(conn: EngineView): boolean {
  if ((conn.writeBuffer?.length ?? 0) > MAX_QUEUED_PACKETS) return true;
  const ws = conn.transport?.name === 'websocket' ? conn.transport.socket : undefined;
  return (ws?.bufferedAmount ?? 0) > MAX_BUFFERED_BYTES;
}

/**
 * Closes the connection under the client at once, dropping what waits for it. No
 * "disconnect" packet is sent (it could not arrive), so the client treats it as a lost
 * connection and reconnects when it can.
 */
function dropConnection(conn: EngineView): void {
  const ws = conn.transport?.name === 'websocket' ? conn.transport.socket : undefined;
  conn.close(true);
  ws?.terminate?.();
}

export interface EventChannel {
  /** Sends an event to every connected client, first cutting off the ones too far behind. */
  emit(event: ServerEvent, payload: unknown): void;
  close(): void;
  readonly clientCount: number;
}

export function attachEventChannel(httpServer: HttpServer, localToken: string, log: (line: string) => void): EventChannel {
  const io = new SocketServer(httpServer, {
    path: '/ws',
    serveClient: false,
    cors: {
      origin: (origin, cb) => cb(null, origin === undefined || isAllowedOrigin(origin)),
      allowedHeaders: ['x-ov-token', 'content-type'],
    },
    allowRequest: (req, cb) => {
      const origin = req.headers.origin;
      cb(null, isAllowedHost(req.headers.host) && (origin === undefined || isAllowedOrigin(origin)));
    },
  });
  io.use((socket, next) => {
    const token = (socket.handshake.auth as { token?: unknown } | undefined)?.token;
    if (secretEquals(token, localToken)) return next();
    next(new Error('unauthorized'));
  });

  return {
    emit(event, payload) {
      for (const socket of io.sockets.sockets.values() as IterableIterator<Socket>) {
        const conn = socket.conn as unknown as EngineView;
        if (isFarBehind(conn)) {
          log(`[events] client ${socket.id} is too far behind, disconnected`);
          dropConnection(conn);
        }
      }
      io.emit(event, payload);
    },
    close() {
      io.close();
    },
    get clientCount() {
      return io.engine.clientsCount;
    },
  };
}
