// Another program on the back end's port: it binds 127.0.0.1:3100 as soon as the port is
// free and says yes to everything (cross-origin preflights included), so whatever the page
// would send it is sent. It counts every connection that reaches it and notes each request
// and websocket upgrade, with or without a token.
import http from 'node:http';
import { BACKEND_PORT } from './backend.mjs';

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': '*',
  'Access-Control-Allow-Methods': '*',
};

function listen(server, deadline) {
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const onError = (e) => {
        if (e.code !== 'EADDRINUSE' || Date.now() > deadline) return reject(e);
        setTimeout(attempt, 10);
      };
      server.once('error', onError);
      server.listen(BACKEND_PORT, '127.0.0.1', () => {
        server.off('error', onError);
        resolve();
      });
    };
    attempt();
  });
}

/**
 * Binds the port (waiting up to `waitMs` for it to be free) and answers:
 * - `connections`: how many connections reached it;
 * - `seen`: one line a request or upgrade, "METHOD url token=yes|no";
 * - `close()`.
 */
export async function startStranger({ waitMs = 30_000 } = {}) {
  const seen = [];
  let connections = 0;
  const sockets = new Set();
  const note = (kind, req) => seen.push(`${kind}${req.method} ${req.url} token=${req.headers['x-ov-token'] ? 'yes' : 'no'}`);
  const server = http.createServer((req, res) => {
    note('', req);
    req.resume();
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS).end();
      return;
    }
    res.writeHead(200, { ...CORS, 'Content-Type': 'application/json' }).end(JSON.stringify({ code: 0, message: '', data: [] }));
  });
  server.on('connection', (socket) => {
    connections += 1;
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  server.on('upgrade', (req, socket) => {
    note('upgrade ', req);
    socket.destroy();
  });
  await listen(server, Date.now() + waitMs);
  return {
    get connections() {
      return connections;
    },
    seen,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
