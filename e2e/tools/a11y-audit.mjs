// Prints axe-core's findings for every route (chromium target), grouped by rule.
// unshare -n sh -c 'ip link set lo up; node e2e/tools/a11y-audit.mjs'
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { openPage, withApp } from '../lib/app.mjs';
import { readyBatch, SAMPLE_SCRIPT } from '../lib/api.mjs';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

await withApp({}, async ({ page, site, backend }) => {
  const batch = await readyBatch(backend, { name: '无障碍', script: SAMPLE_SCRIPT, episodes: 2 });
  const routes = ['/console', '/tasks', `/tasks/${batch.id}`, '/prep', `/prep/${batch.id}`, `/clips/${batch.id}`, '/results', '/library', '/voices', '/memory', '/prompts', '/cache'];
  for (const route of routes) {
    await openPage(page, site, route);
    await new Promise((r) => setTimeout(r, 1500));
    const res = await page.evaluate(async (src) => {
      if (!window.axe) new Function(src)();
      const r = await window.axe.run(document, { resultTypes: ['violations'] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, n: v.nodes.length, t: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
    }, axeSource);
    console.log(`\n== ${route}`);
    for (const v of res) console.log(`  ${v.id} [${v.impact}] ×${v.n}  ${v.t.join(' | ').slice(0, 200)}`);
  }
});
