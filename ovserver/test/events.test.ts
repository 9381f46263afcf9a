import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import { io as ioClient, type Socket } from 'socket.io-client';
import { startInProcess, type InProcessServer } from './helpers/inprocess.ts';
import { waitFor } from './helpers/server.ts';

// A client that stops reading must not make the server hold every event for it: it is cut
// off once it is too far behind, while a client that keeps up misses nothing.

/** Text frames from the server (unmasked; lengths up to 64 KiB are enough here). */
function readFrames(buf: Buffer): { frames: string[]; rest: Buffer } {
  const frames: string[] = [];
  let at = 0;
  while (buf.length - at >= 2) {
    let len = buf[at + 1]! & 0x7f;
    let head = 2;
    if (len === 126) {
      if (buf.length - at < 4) break;
      len = buf.readUInt16BE(at + 2);
      head = 4;
    }
    if (buf.length - at < head + len) break;
    frames.push(buf.toString('utf8', at + head, at + head + len));
    at += head + len;
  }
  return { frames, rest: buf.subarray(at) };
}

function maskedTextFrame(text: string): Buffer {
  const payload = Buffer.from(text);
  assert.ok(payload.length < 126);
  const mask = crypto.randomBytes(4);
  const masked = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]!));
  return Buffer.concat([Buffer.from([0x81, 0x80 | payload.length]), mask, masked]);
}

/** Joins the channel over a raw WebSocket, then never reads again. */
async function stalledWebSocket(port: number, token: string): Promise<() => void> {
  const sock = net.connect(port, '127.0.0.1');
  const key = crypto.randomBytes(16).toString('base64');
  sock.write(
    `GET /ws/?EIO=4&transport=websocket HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
  );
  let buf: Buffer = Buffer.alloc(0);
  let upgraded = false;
  await new Promise<void>((resolve, reject) => {
    sock.on('error', reject);
    sock.on('data', (d: Buffer) => {
      buf = Buffer.concat([buf, d]);
      if (!upgraded) {
        const end = buf.indexOf('\r\n\r\n');
        if (end === -1) return;
        assert.match(buf.toString('latin1', 0, end), /^HTTP\/1\.1 101/);
        upgraded = true;
        buf = buf.subarray(end + 4);
      }
      const { frames, rest } = readFrames(buf);
      buf = rest;
      for (const f of frames) {
        if (f.startsWith('0{')) sock.write(maskedTextFrame(`40${JSON.stringify({ token })}`));
        if (f.startsWith('40')) resolve();
      }
    });
  });
  sock.removeAllListeners('data');
  sock.pause();
  sock.on('error', () => {});
  return () => sock.destroy();
}

/** Joins the channel by long polling, then never polls again. */
async function stalledPolling(port: number, token: string): Promise<() => void> {
  const base = `http://127.0.0.1:${port}/ws/?EIO=4&transport=polling`;
  const open = await (await fetch(base)).text();
  const sid = JSON.parse(open.slice(1)).sid as string;
  assert.equal(await (await fetch(`${base}&sid=${sid}`, { method: 'POST', body: `40${JSON.stringify({ token })}` })).text(), 'ok');
  assert.match(await (await fetch(`${base}&sid=${sid}`)).text(), /^40/);
  return () => {};
}

describe('event channel back-pressure', () => {
  let s: InProcessServer;
  let url: string;
  let healthy: Socket;
  let received = 0;
  let disconnects = 0;
  before(async () => {
    s = await startInProcess();
    url = await s.listen();
    healthy = ioClient(url, { path: '/ws', auth: { token: s.token }, transports: ['websocket'], reconnection: false });
    healthy.on('batch:updated', () => received++);
    healthy.on('disconnect', () => disconnects++);
    await new Promise<void>((resolve, reject) => {
      healthy.once('connect', () => resolve());
      healthy.once('connect_error', reject);
    });
  });
  after(async () => {
    healthy.close();
    await s.stop();
  });

  const cases: [string, typeof stalledWebSocket][] = [
    ['a WebSocket client that stops reading', stalledWebSocket],
    ['a long-polling client that stops polling', stalledPolling],
  ];
  for (const [name, join] of cases) {
    test(`${name} is cut off; a client that keeps up gets every event`, async () => {
      const port = Number(new URL(url).port);
      const release = await join(port, s.token);
      try {
        await waitFor(async () => s.server.events.clientCount === 2, 'both clients to join');
        const before = received;
        // Big payloads, so the system's socket buffers fill after a few megabytes.
        const payload = { batchId: 'b'.repeat(4096), status: 'running' };
        let sent = 0;
        while (s.server.events.clientCount > 1) {
          assert.ok(sent < 60_000, `the stalled client still holds its place after ${sent} events`);
          // One burst stays below every limit; the healthy client reads it all before the
          // next, so it keeps up however slow this machine is.
          for (let i = 0; i < 200; i++) s.server.ctx.emit('batch:updated', payload);
          sent += 200;
          await waitFor(async () => received - before === sent || disconnects > 0, `the healthy client to receive ${sent} events`);
          assert.equal(disconnects, 0, 'the healthy client stayed connected');
        }
        assert.ok(s.logs.some((l) => /too far behind/.test(l)));
        assert.equal(received - before, sent);
        assert.equal(disconnects, 0, 'the healthy client stayed connected');
      } finally {
        release();
      }
    });
  }
});
