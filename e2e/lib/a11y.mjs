// axe-core in the page, on either target: its source goes in as an inline script (the
// page's policy admits inline scripts, not eval), once per document.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Runs in the page: axe's violations as {id, nodes}, or null when axe is not in this
 * document yet and no source was given.
 */
function runAxe([source, disabledRules]) {
  if (!window.axe) {
    if (!source) return null;
    const script = document.createElement('script');
    script.textContent = source;
    document.head.appendChild(script);
    script.remove();
  }
  const rules = Object.fromEntries(disabledRules.map((id) => [id, { enabled: false }]));
  return window.axe
    .run(document, { resultTypes: ['violations'], rules })
    .then((result) => result.violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')) })));
}

/**
 * axe's findings on the page as shown now, one line a rule ("<rule>: <first nodes>").
 * `evaluate` is the harness's `page.evaluate`; `disabledRules` are left out.
 */
export async function axeFindings(evaluate, disabledRules = []) {
  const found = (await evaluate(runAxe, [null, disabledRules])) ?? (await evaluate(runAxe, [AXE_SOURCE, disabledRules]));
  return found.map((v) => `${v.id}: ${v.nodes.slice(0, 3).join(' | ')}${v.nodes.length > 3 ? ` (+${v.nodes.length - 3})` : ''}`);
}
