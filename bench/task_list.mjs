#!/usr/bin/env node
// Opening the task list with 500 tasks beside opening it with 20, against the real
// stand-in back end: from the click on the sidebar entry (coming from the console) until
// the list shows the count of every task and two frames have been drawn. The list reads
// the back end's pages until a short one: 20 tasks are one request, 500 a first page and
// then a burst of the next ones.
//
// Side by side: one app, whose task count goes 20, 500, 20, 500… (480 tasks made, then
// deleted, through the API between rounds), so both figures are taken under the same load
// of the machine. Each round opens the list `runs` times; the figures are the medians over
// all rounds.
//
// Target as the browser tests choose it: chromium (default) or the real window
// (OV_E2E_TARGET=shell: build/bin/orvane under its own Xvfb).
// Usage: node bench/task_list.mjs [runs] [rounds]   (build the page and the stand-in first;
// needs port 3100 free: run it in a private network namespace, e.g.
//   unshare -n sh -c 'ip link set lo up; node bench/task_list.mjs').
// Prints `figure <name> <ms>` lines and the ratio.
import { api } from '../e2e/lib/api.mjs';
import { TARGET, openPage, withApp } from '../e2e/lib/app.mjs';
import { CONSOLE_SHOWN, median, switchTime, taskCountShown } from './route_timing.mjs';

const runs = Number(process.argv[2] ?? 5);
const rounds = Number(process.argv[3] ?? 4);
const SMALL = 20;
const LARGE = 500;

/** Opens the task list `runs` times from the console; the page is on the console before and after. */
async function openings(page, n) {
  const samples = [];
  for (let i = 0; i < runs; i++) {
    samples.push(await switchTime(page, '分镜·出片', [...taskCountShown(n), { selector: '[data-testid="task-card"]' }]));
    await switchTime(page, '选题·投料', CONSOLE_SHOWN);
  }
  return samples;
}

const samples = { [SMALL]: [], [LARGE]: [] };
await withApp({}, async ({ page, backend, site }) => {
  const make = async (count, from) => {
    const ids = [];
    for (let i = 0; i < count; i++) ids.push((await api(backend, 'POST', '/batches', { name: `任务 ${from + i}` })).id);
    return ids;
  };
  await make(SMALL, 1);
  await openPage(page, site, '/console');
  // The first opening also loads the page's code: left out of the figures.
  await openings(page, SMALL);
  for (let r = 0; r < rounds; r++) {
    samples[SMALL].push(...(await openings(page, SMALL)));
    const extra = await make(LARGE - SMALL, SMALL + 1);
    samples[LARGE].push(...(await openings(page, LARGE)));
    for (const id of extra) await api(backend, 'DELETE', `/batches/${id}`);
  }
});

const small = median(samples[SMALL]);
const large = median(samples[LARGE]);
console.log(`figure tasklist.${TARGET}.${SMALL} ${small.toFixed(1)}`);
console.log(`figure tasklist.${TARGET}.${LARGE} ${large.toFixed(1)}`);
console.log(`ratio tasklist.${TARGET} ${LARGE}/${SMALL} ${(large / small).toFixed(2)}x (medians of ${rounds} rounds × ${runs} openings each)`);
