// Preloaded into the stand-in back end by the start-up benchmark (never shipped): writes
// the wall-clock time, in ns, when the server starts listening, when it first answers
// the readiness ping and when it answers the boot handshake, as files in $OVBENCH_DIR.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');

const dir = process.env.OVBENCH_DIR;
if (dir) {
  const now = () => BigInt(Math.round((performance.timeOrigin + performance.now()) * 1e6));
  const mark = (name) => {
    const file = `${dir}/${name}`;
    if (!fs.existsSync(file)) fs.writeFileSync(file, String(now()));
  };
  const listen = net.Server.prototype.listen;
  net.Server.prototype.listen = function (...args) {
    this.once('listening', () => mark('listening'));
    return listen.apply(this, args);
  };
  const emit = http.Server.prototype.emit;
  http.Server.prototype.emit = function (event, req, res) {
    if (event === 'request' && res) {
      const url = String(req.url);
      const name = url.startsWith('/api/ping') ? 'first-ping' : url.startsWith('/api/internal/handshake') ? 'handshake' : '';
      if (name) res.once('finish', () => res.statusCode === 200 && mark(name));
    }
    return emit.apply(this, [event, req, res]);
  };
}
