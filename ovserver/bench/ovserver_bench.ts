// Benchmark of the stand-in back end (prints numbers; not part of the tests):
//   npm --prefix ovserver run bench
// - latency of GET /api/batches?pageSize=100 with 100 batches under a bounded local load
// - media throughput for a 50 MB file (whole and ranged reads)
// - event delivery latency: from a batch update request to the batch:updated event
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { io as ioClient } from 'socket.io-client';
import { startServer } from '../test/helpers/server.ts';

const CONCURRENCY = Number(process.env.BENCH_CONCURRENCY ?? 8);
const LIST_REQUESTS = Number(process.env.BENCH_LIST_REQUESTS ?? 2000);
const EVENT_ROUNDS = Number(process.env.BENCH_EVENT_ROUNDS ?? 300);
const MEDIA_ROUNDS = Number(process.env.BENCH_MEDIA_ROUNDS ?? 10);

function pct(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
}

function report(name: string, samples: number[]): void {
  const s = [...samples].sort((a, b) => a - b);
  const mean = s.reduce((a, b) => a + b, 0) / s.length;
  console.log(`${name}: n=${s.length} p50=${pct(s, 50).toFixed(2)}ms p99=${pct(s, 99).toFixed(2)}ms mean=${mean.toFixed(2)}ms max=${s[s.length - 1]!.toFixed(2)}ms`);
}

const server = await startServer({ speed: 1 });
try {
  const headers = { 'x-ov-token': server.token, 'content-type': 'application/json' };
  const ids: string[] = [];
  for (let i = 0; i < 100; i++) {
    const r = await server.api('POST', '/api/batches', { name: `基准任务 ${i}`, scriptText: '第一句。第二句。第三句。' });
    ids.push(r.body!.data.id);
  }

  // 1. list latency under CONCURRENCY parallel clients
  const url = `${server.url}/api/batches?pageSize=100`;
  for (let i = 0; i < 50; i++) await (await fetch(url, { headers })).arrayBuffer(); // warm-up
  const samples: number[] = [];
  let next = 0;
  const t0 = performance.now();
  await Promise.all(
    Array.from({ length: CONCURRENCY }, async () => {
      while (next < LIST_REQUESTS) {
        next++;
        const start = performance.now();
        const res = await fetch(url, { headers });
        const body = (await res.json()) as { data: unknown[] };
        if (body.data.length !== 100) throw new Error('wrong list size');
        samples.push(performance.now() - start);
      }
    }),
  );
  const secs = (performance.now() - t0) / 1000;
  report(`GET /api/batches?pageSize=100 (100 batches, ${CONCURRENCY} clients)`, samples);
  console.log(`  throughput ${(LIST_REQUESTS / secs).toFixed(0)} req/s`);

  // 2. media throughput, 50 MB
  const rel = 'bench/blob.mp4';
  const abs = path.join(server.workspace, rel);
  fs.mkdirSync(path.dirname(abs), { recursive: true });
  fs.writeFileSync(abs, crypto.randomBytes(50 * 1024 * 1024));
  const mediaUrl = `${server.url}/api/media?path=${encodeURIComponent(rel)}&mk=${server.mediaKey}`;
  let bytes = 0;
  const m0 = performance.now();
  for (let i = 0; i < MEDIA_ROUNDS; i++) bytes += (await (await fetch(mediaUrl)).arrayBuffer()).byteLength;
  const mSecs = (performance.now() - m0) / 1000;
  console.log(`media 50 MB whole file: ${MEDIA_ROUNDS} reads, ${(bytes / 1024 / 1024 / mSecs).toFixed(0)} MB/s`);
  const rangeSamples: number[] = [];
  for (let i = 0; i < 200; i++) {
    const start = Math.floor(Math.random() * (50 * 1024 * 1024 - 1024 * 1024));
    const t = performance.now();
    const res = await fetch(mediaUrl, { headers: { range: `bytes=${start}-${start + 1024 * 1024 - 1}` } });
    await res.arrayBuffer();
    if (res.status !== 206) throw new Error(`range status ${res.status}`);
    rangeSamples.push(performance.now() - t);
  }
  report('media 1 MB range read (seek)', rangeSamples);

  // 3. event delivery latency
  const socket = ioClient(server.url, { path: '/ws', auth: { token: server.token }, transports: ['websocket'] });
  await new Promise<void>((resolve, reject) => {
    socket.once('connect', () => resolve());
    socket.once('connect_error', reject);
  });
  const eventSamples: number[] = [];
  for (let i = 0; i < EVENT_ROUNDS; i++) {
    const id = ids[i % ids.length]!;
    const got = new Promise<void>((resolve) => {
      const onEvent = (p: { batchId: string }) => {
        if (p.batchId === id) {
          socket.off('batch:updated', onEvent);
          resolve();
        }
      };
      socket.on('batch:updated', onEvent);
    });
    const t = performance.now();
    void fetch(`${server.url}/api/batches/${id}`, { method: 'PATCH', headers, body: JSON.stringify({ name: `改名 ${i}` }) }).then((r) => r.arrayBuffer());
    await got;
    eventSamples.push(performance.now() - t);
  }
  report('event delivery (PATCH → batch:updated)', eventSamples);
  socket.close();
} finally {
  await server.stop();
}
