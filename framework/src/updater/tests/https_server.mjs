// Loopback HTTPS release server for the updater tests.
// Usage: node https_server.mjs <cert.pem> <key.pem> <routes.json> <requests.log>
// routes.json maps a path to {status, file?, body?, chunked?, pieces?, gapMs?, headers?}
// (`pieces`: the body, with its Content-Length, in that many parts `gapMs` apart). It is
// read on every request so a test can change the answers while the server runs.
// Every request is appended to requests.log as "<path?query>\t<accept>\t<user-agent>".
// Prints the port on the first line of standard output.
import { createServer } from 'node:https';
import { appendFileSync, readFileSync } from 'node:fs';

const [cert, key, routesFile, logFile] = process.argv.slice(2);
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
  appendFileSync(logFile, `${req.url}\t${req.headers.accept ?? ''}\t${req.headers['user-agent'] ?? ''}\n`);
  const routes = JSON.parse(readFileSync(routesFile, 'utf8'));
  const path = new URL(req.url, 'https://127.0.0.1').pathname;
  const route = routes[path];
  if (!route) {
    res.writeHead(404).end('not found');
    return;
  }
  const body = route.file !== undefined ? readFileSync(route.file) : Buffer.from(route.body ?? '');
  const headers = route.headers ?? {};
  if (route.chunked) {
    // No Content-Length: the body goes out in pieces.
    res.writeHead(route.status ?? 200, headers);
    const half = Math.floor(body.length / 2);
    res.write(body.subarray(0, half));
    setTimeout(() => res.end(body.subarray(half)), 20);
    return;
  }
  res.writeHead(route.status ?? 200, { ...headers, 'content-length': body.length });
  const pieces = Math.max(1, route.pieces ?? 1);
  const size = Math.ceil(body.length / pieces);
  const send = (i) => {
    if (i >= pieces) return void res.end();
    res.write(body.subarray(i * size, (i + 1) * size));
    setTimeout(() => send(i + 1), route.gapMs ?? 0);
  };
  send(0);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));  // ends with the test that started it
process.stdin.resume();
