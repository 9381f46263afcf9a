#!/usr/bin/env node
// Memory of the real window's web process over long use: switches the hash route hundreds of
// times between the storyboard, the review page (both show a produced task's clip videos and
// voices) and the agent-memory page, or through every page of the app, and follows the web
// process's RSS, PSS and anonymous memory. Prints their growth per 100 switches after a
// warm-up (the web view's caches and collector settle over the first few hundred switches),
// through every sample and through the floor (what the process keeps; see floorPer100), and
// what an idle half minute gives back.
//   node bench/route_memory.mjs [switches=1000] [warm-up=400]
// Env: ROUTES, the cycle (comma-separated from console, preps, prep, tasks, storyboard, review,
// results, library, voices, memory, prompts, cache; `all` is every page in the sidebar's order,
// the preparation and storyboard workspaces after their lists; `plain` is memory,prompts,cache,
// three pages without media: the floor to compare);
// SEED=planned leaves the task unproduced (clip cards without pictures, videos or voices), to
// tell media from the rest; SAMPLE_EVERY (default 50) how often memory is read: after a pause,
// the lowest of five readings a second apart (a reading just before the collector runs is high);
// FLOOR_SPAN (default 200) the stretch of switches whose lowest sample makes one point of the floor.
// Needs the build (build/bin/orvane, WebKitWebDriver, Xvfb) and port 3100 free, so run it in a
// private network namespace:  unshare -n sh -c 'ip link set lo up; node bench/route_memory.mjs'
// Prints `figure <name> <value>` lines (MiB; switch_ms, the mean time a switch takes, in ms);
// the samples go to stderr.
import fs from 'node:fs';
import { until } from '../e2e/lib/api.mjs';
import { openPage } from '../e2e/lib/app.mjs';
import { SHELL_ORIGIN, launchShell } from '../e2e/lib/shell.mjs';
import { routeCycle, runSwitches, seedWorld } from './route_cycle.mjs';

const switches = Number(process.argv[2] ?? 1000);
const warmUp = Number(process.argv[3] ?? 400);
const SAMPLE_EVERY = Number(process.env.SAMPLE_EVERY || 50);
const FLOOR_SPAN = Number(process.env.FLOOR_SPAN || 200);
/** Switches run in the page in blocks, one WebDriver call each. */
const BLOCK = 10;
process.env.OVSERVER_SPEED ??= '50';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the web process, found below the driver that started the shell ----

function processTable() {
  const table = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      table.push({ pid: Number(name), ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

function webProcesses(rootPid) {
  const table = processTable();
  const below = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of table) {
      if (below.has(p.ppid) && !below.has(p.pid)) {
        below.add(p.pid);
        grew = true;
      }
    }
  }
  return table.filter((p) => below.has(p.pid) && p.comm.startsWith('WebKitWebProces')).map((p) => p.pid);
}

const kib = (text, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);

/**
 * RSS, PSS and anonymous memory of the web process(es) in MiB, and their thread count (media
 * pipelines run threads). The anonymous part is what the process itself allocated: RSS also
 * counts library pages read in or dropped by the system, PSS moves as other processes that
 * share those libraries (another web view on the machine) come and go.
 */
function memory(pids) {
  let rss = 0;
  let pss = 0;
  let anon = 0;
  let threads = 0;
  for (const pid of pids) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    rss += kib(status, 'VmRSS');
    threads += Number(/^Threads:\s+(\d+)/m.exec(status)?.[1] ?? 0);
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    pss += kib(rollup, 'Pss');
    anon += kib(rollup, 'Anonymous');
  }
  return { rss: rss / 1024, pss: pss / 1024, anon: anon / 1024, threads };
}

// ---- the run ----
const slope = (points) => {
  const n = points.length;
  const mx = points.reduce((s, p) => s + p.x, 0) / n;
  const my = points.reduce((s, p) => s + p.y, 0) / n;
  const num = points.reduce((s, p) => s + (p.x - mx) * (p.y - my), 0);
  const den = points.reduce((s, p) => s + (p.x - mx) ** 2, 0);
  return den ? num / den : 0;
};

const shell = await launchShell({ viewport: { width: 1600, height: 1000 } });
try {
  const { page, backend } = shell;
  const world = await seedWorld(backend, { produce: process.env.SEED !== 'planned' });
  await openPage(page, { url: SHELL_ORIGIN }, '/memory');
  // The test harness keeps every resource timing entry; the app keeps the engine's default.
  await page.evaluate(() => {
    performance.clearResourceTimings();
    performance.setResourceTimingBufferSize(250);
  });
  const routes = routeCycle(process.env.ROUTES || 'storyboard,review,memory', world);
  const pids = await until('the web process', async () => {
    const found = webProcesses(shell.driverPid);
    return found.length ? found : null;
  }, 30_000);

  const samples = [];
  const sample = async (done) => {
    await sleep(2_000);
    const readings = [];
    for (let i = 0; i < 5; i++) {
      if (i) await sleep(1_000);
      readings.push(memory(pids));
    }
    const m = readings.reduce((low, r) => (r.rss < low.rss ? r : low));
    samples.push({ done, ...m });
    process.stderr.write(`switches ${String(done).padStart(5)}  rss ${m.rss.toFixed(1)} MiB  pss ${m.pss.toFixed(1)} MiB  anon ${m.anon.toFixed(1)} MiB  threads ${m.threads}\n`);
  };
  await sample(0);
  let missed = 0;
  let switchingMs = 0;
  for (let done = 0; done < switches; ) {
    const count = Math.min(BLOCK, switches - done);
    const began = performance.now();
    missed += await page.evaluate(runSwitches, { routes, start: done, count, limitMs: 20_000 });
    switchingMs += performance.now() - began;
    done += count;
    if (done % SAMPLE_EVERY === 0 || done === switches) await sample(done);
  }
  await page.evaluate(() => void (location.hash = '#/memory'));
  const end = samples.at(-1);
  await sleep(30_000);
  const idle = memory(pids);

  const warm = samples.find((s) => s.done >= warmUp) ?? samples[0];
  const after = samples.filter((s) => s.done >= warm.done);
  const per100 = (key) => slope(after.map((s) => ({ x: s.done, y: s[key] }))) * 100;
  // The web process frees its large buffers (decoded frames and pictures, painted tiles) in its
  // own time, so its memory is a sawtooth tens of MiB high: a slope through every sample says as
  // much about where the teeth fall as about what is kept. What it keeps is the floor: the lowest
  // sample in each stretch of FLOOR_SPAN switches after the warm-up, and the slope through those.
  const floorPer100 = (key) => {
    const stretches = Math.max(1, Math.floor((switches - warm.done) / FLOOR_SPAN));
    const lows = new Map();
    for (const s of after) {
      const at = Math.min(stretches - 1, Math.floor((s.done - warm.done) / FLOOR_SPAN));
      if (!lows.has(at) || s[key] < lows.get(at)[key]) lows.set(at, s);
    }
    return lows.size < 2 ? NaN : slope([...lows.values()].map((s) => ({ x: s.done, y: s[key] }))) * 100;
  };
  const first = samples.find((s) => s.done >= 100);
  const name = process.env.ROUTES ? `route.memory.${process.env.ROUTES.replaceAll(',', '-')}` : 'route.memory';
  const figure = (label, value) => console.log(`figure ${name}.${label} ${value.toFixed(2)}`);
  process.stderr.write(`${pids.length} web process(es); ${missed} page(s) of ${switches} did not show within the limit\n`);
  figure('first100.rss', first ? first.rss - samples[0].rss : 0);
  figure('per100_after_warmup.rss', per100('rss'));
  figure('per100_after_warmup.pss', per100('pss'));
  figure('per100_after_warmup.anon', per100('anon'));
  figure('floor_per100_after_warmup.rss', floorPer100('rss'));
  figure('floor_per100_after_warmup.anon', floorPer100('anon'));
  // What the memory costs in time: a switch, from the hash change until its page shows.
  figure('switch_ms', switchingMs / switches);
  figure('start.rss', samples[0].rss);
  figure('end.rss', end.rss);
  figure('idle30s.rss', idle.rss);
  figure('end.anon', end.anon);
  figure('idle30s.anon', idle.anon);
} finally {
  await shell.stop();
}
