// A walk over the app's pages that finds form controls drawn by the platform theme.
// It needs only one primitive from the harness, `evaluate(fn, arg)` (playwright's
// `page.evaluate`, WebDriver's `execute`), so it runs the same in chromium and in
// the shell's own web view.
import { SAMPLE_SCRIPT, api, readyBatch, until } from './api.mjs';

/**
 * Runs in the page. Every visible select, input, text area and button whose computed
 * `appearance` is not "none": WebKitGTK draws such a control as a GTK widget in the
 * desktop theme's colours, whatever the page's theme.
 */
export function platformDrawnControls() {
  const name = (el) => {
    const label = el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('placeholder') || el.textContent;
    const kind = el.tagName.toLowerCase() + (el.tagName === 'INPUT' ? `[type=${el.type}]` : '');
    return `${kind} "${(label || '').trim().replace(/\s+/g, ' ').slice(0, 40)}"`;
  };
  const found = [];
  for (const el of document.querySelectorAll('select, input, textarea, button')) {
    if (el.type === 'hidden') continue;
    const box = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    if (box.width === 0 || box.height === 0 || style.visibility !== 'visible') continue;
    const appearance = style.appearance || style.getPropertyValue('-webkit-appearance');
    if (appearance && appearance !== 'none') found.push(`${name(el)} appearance=${appearance}`);
  }
  return [...new Set(found)];
}

/** Runs in the page: whether `sel` matches (its `which`-th match, or the first whose text holds `which`); clicks it when `click`. */
function pick([sel, which, click]) {
  const all = [...document.querySelectorAll(sel)];
  const el = typeof which === 'number' ? all[which] : all.find((e) => which == null || e.textContent.includes(which));
  if (el && click) el.click();
  return Boolean(el);
}

/** The world the tour needs: a task planned with dialogue fields and a library with one card. Answers the task. */
export async function seedTourWorld(backend) {
  const task = await readyBatch(backend, {
    name: '雨夜重逢',
    scriptText: SAMPLE_SCRIPT,
    defaults: { mode: 'short_drama', recipeId: 'dialogue', enableTts: true },
  });
  await api(backend, 'POST', '/character-cards', { name: '林夏', appearance: '二十多岁，短发，米色风衣', images: [] });
  return task;
}

/**
 * The pages and dialogs to look at, for a task `taskId` planned with dialogue fields
 * (its preparation, storyboard and review pages) and a library with one card.
 * Each stop: `route` (hash route, kept when absent), `ready` (a selector that shows the
 * content is in), `click` ([selector, index or text]) before `ready`.
 */
export function controlTour(taskId) {
  const tab = (index) => ({ click: ['[data-testid="library-page"] [role="tab"]', index] });
  return [
    { name: 'console', route: '/console', ready: '[data-testid="composer-input"]' },
    { name: 'preparation list', route: '/prep', ready: '[data-testid="prep-card"]' },
    { name: 'preparation', route: `/prep/${taskId}`, ready: '[data-testid="prep-workspace"] textarea' },
    { name: 'tasks', route: '/tasks', ready: '[data-testid="task-card"]' },
    { name: 'storyboard', route: `/tasks/${taskId}`, ready: '[data-testid="recipe-fields"] select' },
    { name: 'review', route: `/clips/${taskId}`, ready: 'select[aria-label="切换审片任务"] option' },
    { name: 'results', route: '/results', ready: '[data-testid="results-page"]' },
    { name: 'library', route: '/library', ready: '[data-testid="card-tile"]' },
    { name: 'character card', click: ['[data-testid="card-tile"]', 0], ready: '[role="dialog"] select' },
    ...['outfit', 'scene', 'prop', 'style'].map((type, i) => ({
      name: `library ${type}`,
      route: '/library',
      ...tab(i + 1),
      ready: `[data-testid="asset-grid-${type}"] [data-testid="asset-count"]`,
    })),
    { name: 'image studio', click: ['[data-testid="library-page"] button', 'AI 生图'], ready: '[data-testid="image-studio"] textarea' },
    { name: 'voices', route: '/voices', ready: '[data-testid="narrator-panel"]' },
    { name: 'memory', route: '/memory', ready: '[data-testid="memory-page"]' },
    { name: 'prompts', route: '/prompts', ready: '[data-testid="prompts-page"] textarea' },
    { name: 'cache', route: '/cache', ready: '[data-testid="cache-total"]' },
  ];
}

/**
 * Walks `stops` and returns "<stop>: <finding>" for every finding of `check(evaluate)` at
 * each stop; `afterStop(stop)` runs once a stop is checked (to close a dialog it opened).
 */
export async function walkTour(evaluate, stops, check, afterStop = async () => {}) {
  const found = [];
  for (const stop of stops) {
    if (stop.route) await evaluate((route) => void (location.hash = `#${route}`), stop.route);
    if (stop.click) {
      const [sel, which] = stop.click;
      await until(`${stop.name}: ${sel}`, () => evaluate(pick, [sel, which, false]), 60_000);
      await evaluate(pick, [sel, which, true]);
    }
    await until(`${stop.name}: ${stop.ready}`, () => evaluate(pick, [stop.ready, null, false]), 60_000);
    for (const finding of await check(evaluate)) found.push(`${stop.name}: ${finding}`);
    await afterStop(stop);
  }
  return found;
}

/** Walks `stops` and returns "<stop>: <control>" for every platform-drawn control met. */
export function findPlatformDrawnControls(evaluate, stops) {
  return walkTour(evaluate, stops, (run) => run(platformDrawnControls));
}
