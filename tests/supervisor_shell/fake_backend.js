// Scripted stand-in for `ovserver`, launched by the real shell in integration tests.
// OVTEST_MODE: "ok" (accepts the right handshake answer, slowly), "fast" (accepts it at
// once), "reject", "die" (says why on standard error and ends with code 3 before it
// listens), "no-listen" (runs on without ever listening, as one whose port was taken
// just before it could bind) or "trickle-shutdown" (accepts at once; its shutdown reply
// comes one byte a second and never ends).
// Everything it sees goes to files in OVTEST_DIR.
'use strict';
const http = require('http');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');

const dir = process.env.OVTEST_DIR;
const mode = process.env.OVTEST_MODE || 'ok';
const put = (name, text) => {
  fs.writeFileSync(path.join(dir, name + '.tmp'), text);
  fs.renameSync(path.join(dir, name + '.tmp'), path.join(dir, name));
};
const record = (obj) => fs.appendFileSync(path.join(dir, 'requests.jsonl'), JSON.stringify(obj) + '\n');

const names = ['PORT', 'DB_PATH', 'WORKSPACE_DIR', 'ASSETS_DIR', 'FFMPEG_PATH', 'OV_BOOT_CHALLENGE',
  'OV_LOCAL_TOKEN', 'OV_MEDIA_KEY', 'OV_APP_VERSION', 'OV_AUTH_V2_PUBLIC_URL', 'OV_CLOUD_URL'];
const env = Object.fromEntries(names.map((n) => [n, process.env[n] ?? null]));
const grandchild = spawn('sleep', ['1000'], { stdio: 'ignore' });
// One that leaves for a session of its own, as a program started to open a folder does.
const escaped = spawn('sleep', ['1000'], { stdio: 'ignore', detached: true });
// Node's own settings that reached it (none should).
const nodeEnv = Object.fromEntries(Object.entries(process.env).filter(([k]) => k.startsWith('NODE_')));
put('backend.json', JSON.stringify({ pid: process.pid, grandchild: grandchild.pid, escaped: escaped.pid,
  cwd: process.cwd(), argv: process.argv.slice(1), env, nodeEnv }));
if (mode === 'die') {
  grandchild.kill('SIGKILL');
  escaped.kill('SIGKILL');
  process.stderr.write('[fake] cannot listen on 127.0.0.1:3100\n');
  process.exit(3);
}
if (mode === 'no-listen') {
  setInterval(() => {}, 60_000);
  return;
}

const expected = crypto.createHmac('sha256', process.env.OVTEST_KEY || '')
  .update(process.env.OV_BOOT_CHALLENGE || '').digest('hex');
const reply = (res, status) => { res.writeHead(status, { 'Content-Type': 'application/json' }); res.end('{}'); };
// Wall-clock nanoseconds, comparable with `date +%s%N`.
const nowNs = () => String(BigInt(Math.round((performance.timeOrigin + performance.now()) * 1000)) * 1000n);
let pinged = false;

http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    record({ method: req.method, url: req.url, token: req.headers['x-ov-token'] ?? null,
      length: req.headers['content-length'] ?? null, body });
    if (req.url === '/api/ping') {
      if (!pinged) { pinged = true; put('first-ping', nowNs()); }
      return reply(res, 200);
    }
    if (req.url === '/api/tasks/shutdown') {
      if (mode !== 'trickle-shutdown') return reply(res, 200);
      const text = 'HTTP/1.1 200 OK\r\n';
      let sent = 0;
      const timer = setInterval(() => { req.socket.write(sent < text.length ? text[sent] : 'x'); sent += 1; }, 1000);
      req.socket.on('close', () => clearInterval(timer));
      return undefined;
    }
    if (req.url === '/api/internal/handshake') {
      let ok = false;
      try { ok = mode !== 'reject' && JSON.parse(body).response === expected; } catch { ok = false; }
      if (!ok) return reply(res, 403);
      if (mode !== 'ok') { put('accepted', ''); return reply(res, 200); }
      // Accept late, so a window shown too early would be seen.
      return setTimeout(() => { put('accepted', ''); reply(res, 200); }, 800);
    }
    reply(res, 404);
  });
}).listen(Number(process.env.PORT), '127.0.0.1', () => console.log('[fake] listening'));
