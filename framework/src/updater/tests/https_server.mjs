// Loopback release servers for the updater tests: HTTPS, the same routes over plain
// HTTP, a raw TCP port that only records that somebody connected, and a silent port
// that takes connections and never says a word.
// Usage: node https_server.mjs <cert.pem> <key.pem> <routes.json> <requests.log>
// routes.json maps a path to {status, file?, body?, chunked?, pieces?, gapMs?, drip?, headers?,
// cut?, hang?, endless?} (`pieces`: the body, with its Content-Length, in that many
// parts `gapMs` apart; `drip`: {first, gapMs} sends the first `first` bytes of the body,
// with its Content-Length, then one byte every `gapMs`; `cut`: {send, declare} sends only the first `send` bytes and
// closes, with a Content-Length of the whole body when `declare`, else delimited by the
// close; `hang`: the request is never answered; `endless`: a body without a length that
// goes on as fast as it is read, up to that many bytes). It is read on every request so
// a test can change the answers while the server runs.
// Every request is appended to requests.log as "<scheme> <path?query>\t<accept>\t<user-agent>",
// every raw connection as "raw connection".
// Prints "<https port> <http port> <raw port> <silent port>" on the first line of
// standard output.
import { createServer as createHttps } from 'node:https';
import { createServer as createHttp } from 'node:http';
import { createServer as createRaw } from 'node:net';
import { appendFileSync, readFileSync } from 'node:fs';

const [cert, key, routesFile, logFile] = process.argv.slice(2);

const handler = (scheme) => (req, res) => {
  appendFileSync(logFile, `${scheme} ${req.url}\t${req.headers.accept ?? ''}\t${req.headers['user-agent'] ?? ''}\n`);
  const routes = JSON.parse(readFileSync(routesFile, 'utf8'));
  const path = new URL(req.url, 'https://127.0.0.1').pathname;
  const route = routes[path];
  if (!route) {
    res.writeHead(404).end('not found');
    return;
  }
  if (route.hang) return;
  if (route.endless) {
    res.writeHead(route.status ?? 200, route.headers ?? {});
    const piece = Buffer.alloc(64 * 1024, 'M');
    let sent = 0;
    const more = () => {
      while (sent < route.endless) {
        sent += piece.length;
        if (!res.write(piece)) return void res.once('drain', more);
      }
      res.end();
    };
    res.on('close', () => { sent = route.endless; });
    more();
    return;
  }
  const body = route.file !== undefined ? readFileSync(route.file) : Buffer.from(route.body ?? '');
  const headers = route.headers ?? {};
  if (route.cut) {
    // Written by hand: the server would otherwise refuse to send less than it declared.
    const head = [`HTTP/1.1 ${route.status ?? 200} OK`, 'Connection: close'];
    if (route.cut.declare) head.push(`Content-Length: ${body.length}`);
    res.socket.write(`${head.join('\r\n')}\r\n\r\n`);
    res.socket.end(body.subarray(0, route.cut.send));
    return;
  }
  if (route.chunked) {
    // No Content-Length: the body goes out in pieces.
    res.writeHead(route.status ?? 200, headers);
    const half = Math.floor(body.length / 2);
    res.write(body.subarray(0, half));
    setTimeout(() => res.end(body.subarray(half)), 20);
    return;
  }
  res.writeHead(route.status ?? 200, { ...headers, 'content-length': body.length });
  if (route.drip) {
    res.write(body.subarray(0, route.drip.first));
    let at = route.drip.first;
    const timer = setInterval(() => {
      res.write(body.subarray(at, at + 1));
      if (++at >= body.length) res.end();
      if (at >= body.length) clearInterval(timer);
    }, route.drip.gapMs);
    res.on('close', () => clearInterval(timer));
    return;
  }
  const pieces = Math.max(1, route.pieces ?? 1);
  const size = Math.ceil(body.length / pieces);
  const send = (i) => {
    if (i >= pieces) return void res.end();
    res.write(body.subarray(i * size, (i + 1) * size));
    setTimeout(() => send(i + 1), route.gapMs ?? 0);
  };
  send(0);
};

const secure = createHttps({ cert: readFileSync(cert), key: readFileSync(key) }, handler('https'));
const plain = createHttp(handler('http'));
const raw = createRaw((socket) => {
  appendFileSync(logFile, 'raw connection\n');
  socket.destroy();
});
const held = [];
const silent = createRaw((socket) => held.push(socket));
const listening = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
await Promise.all([listening(secure), listening(plain), listening(raw), listening(silent)]);
process.stdout.write(
  `${secure.address().port} ${plain.address().port} ${raw.address().port} ${silent.address().port}\n`);
process.stdin.on('end', () => process.exit(0));  // ends with the test that started it
process.stdin.resume();
