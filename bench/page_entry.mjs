#!/usr/bin/env node
// Entry cost of the page: gzip size of the JS and CSS that index.html loads
// before any page module, and time to first render in headless chromium.
// Usage: node bench/page_entry.mjs [runs]   (build the page first)
import fs from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { bridgeInitScript } from '../e2e/lib/bridge.mjs';
import { launchBrowser } from '../e2e/lib/browser.mjs';
import { DIST_DIR } from '../e2e/lib/paths.mjs';
import { serveDist } from '../e2e/lib/static-server.mjs';

const runs = Number(process.argv[2] ?? 7);

function entryAssets() {
  const html = fs.readFileSync(path.join(DIST_DIR, 'index.html'), 'utf8');
  const refs = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  return [...new Set(refs)].map((ref) => {
    const bytes = fs.readFileSync(path.join(DIST_DIR, ref));
    return { ref, kind: path.extname(ref).slice(1), raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
}

const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;

const assets = entryAssets();
console.log('entry assets (loaded by index.html, before any page module):');
for (const a of assets) console.log(`  ${a.ref.padEnd(40)} ${kb(a.raw).padStart(10)} raw ${kb(a.gzip).padStart(10)} gzip`);
for (const kind of ['js', 'css']) {
  const sel = assets.filter((a) => a.kind === kind);
  console.log(`entry ${kind} total: ${kb(sel.reduce((s, a) => s + a.raw, 0))} raw, ${kb(sel.reduce((s, a) => s + a.gzip, 0))} gzip`);
}
const lazyPages = fs.readdirSync(path.join(DIST_DIR, 'assets')).filter((f) => /Page-.*\.js$/.test(f));
console.log(`lazy page chunks: ${lazyPages.length}`);

// From navigation start: first render = the root element gets content (the
// frame's loading state counts); frame ready = the sidebar is in the DOM, which
// also waits for the lazily loaded page of the route.
const site = await serveDist();
const browser = await launchBrowser();
try {
  await browser.context.addInitScript(bridgeInitScript({ token: 'bench-token', mediaKey: 'bench-media-key' }));
  await browser.context.addInitScript(`
    new MutationObserver((_, obs) => {
      const root = document.getElementById('root');
      if (root && root.firstChild && window.__firstRender === undefined) window.__firstRender = performance.now();
      if (document.querySelector('aside nav a')) { window.__frameReady = performance.now(); obs.disconnect(); }
    }).observe(document, { childList: true, subtree: true });`);
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  const report = (label, samples) => {
    samples.sort((a, b) => a - b);
    const median = samples[Math.floor(samples.length / 2)];
    console.log(`${label} (ms, ${runs} runs, first cold): median ${median.toFixed(1)}, min ${samples[0].toFixed(1)}, max ${samples.at(-1).toFixed(1)}`);
  };
  for (const route of ['/cache', '/console']) {
    const first = [];
    const ready = [];
    for (let i = 0; i < runs; i++) {
      await page.goto(`${site.url}/index.html?run=${route}${i}#${route}`);
      await page.waitForFunction(() => window.__frameReady !== undefined, null, { timeout: 30_000 });
      const t = await page.evaluate(() => [window.__firstRender, window.__frameReady]);
      first.push(t[0]);
      ready.push(t[1]);
    }
    report(`${route}: time to first render`, first);
    report(`${route}: frame with page ready`, ready);
  }
} finally {
  await browser.close();
  await site.close();
}
