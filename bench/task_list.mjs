#!/usr/bin/env node
// Opening the task list with 500 and 5,000 tasks beside opening it with 20, against the real
// stand-in back end: from the click on the sidebar entry (coming from the console) until the
// first card is drawn (`card`) and until the list shows the count of every task (`count`),
// each followed by two frames. The list shows its first page as soon as it is in and counts
// once the whole list is; it asks for the first page alone, and once that is in, at once for
// every part the last count fills, each entry as what its card reads (`view=card`).
//
// Side by side: one app, whose task count goes 20, 500, 5,000, 20, 500… (the extra tasks
// made through the API, then deleted with one clear-all naming them, between sizes), so every
// figure is taken under the same load of the machine. Each size opens the list `runs` times
// per round; the figures are the medians over all rounds.
//
// Target as the browser tests choose it: chromium (default) or the real window
// (OV_E2E_TARGET=shell: build/bin/orvane under its own Xvfb).
// Usage: node bench/task_list.mjs [runs] [rounds]   (build the page and the stand-in first;
// needs port 3100 free: run it in a private network namespace, e.g.
//   tests/support/run_isolated.sh node bench/task_list.mjs).
// Prints `figure <name> <ms>` lines and the ratios against 20 tasks.
import { api } from '../e2e/lib/api.mjs';
import { TARGET, openPage, withApp } from '../e2e/lib/app.mjs';
import { CONSOLE_SHOWN, median, switchMarks, taskCountShown } from './route_timing.mjs';

const runs = Number(process.argv[2] ?? 5);
const rounds = Number(process.argv[3] ?? 3);
const SIZES = [20, 500, 5_000];
const SMALL = SIZES[0];

/** Opens the task list `runs` times from the console; the page is on the console before and after. */
async function openings(page, n, into) {
  for (let i = 0; i < runs; i++) {
    const t = await switchMarks(page, '分镜·出片', {
      card: [{ selector: '[data-testid="task-card"]' }],
      count: taskCountShown(n),
    });
    into.card.push(t.card);
    into.count.push(t.count);
    await switchMarks(page, '选题·投料', { shown: CONSOLE_SHOWN });
  }
}

const samples = Object.fromEntries(SIZES.map((n) => [n, { card: [], count: [] }]));
await withApp({}, async ({ page, backend, site }) => {
  const make = async (count, from) => {
    const ids = [];
    for (let i = 0; i < count; i += 50) {
      const batch = Array.from({ length: Math.min(50, count - i) }, (_, j) => api(backend, 'POST', '/batches', { name: `任务 ${from + i + j}` }));
      ids.push(...(await Promise.all(batch)).map((t) => t.id));
    }
    return ids;
  };
  await make(SMALL, 1);
  await openPage(page, site, '/console');
  // The first opening also loads the page's code: left out of the figures.
  await openings(page, SMALL, { card: [], count: [] });
  for (let r = 0; r < rounds; r++) {
    let extra = [];
    for (const n of SIZES) {
      extra.push(...(await make(n - SMALL - extra.length, SMALL + extra.length + 1)));
      await openings(page, n, samples[n]);
    }
    await api(backend, 'DELETE', '/batches', { ids: extra });
    extra = [];
  }
});

const figures = Object.fromEntries(SIZES.map((n) => [n, { card: median(samples[n].card), count: median(samples[n].count) }]));
for (const n of SIZES) {
  for (const mark of ['card', 'count']) console.log(`figure tasklist.${TARGET}.${n}.${mark} ${figures[n][mark].toFixed(1)}`);
}
for (const n of SIZES.slice(1)) {
  for (const mark of ['card', 'count']) {
    console.log(`ratio tasklist.${TARGET}.${mark} ${n}/${SMALL} ${(figures[n][mark] / figures[SMALL][mark]).toFixed(2)}x`);
  }
}
console.log(`(medians of ${rounds} rounds × ${runs} openings each)`);
