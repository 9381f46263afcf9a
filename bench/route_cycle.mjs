// The route cycle of the memory bench: a seeded world where every page has content, the hash
// route of each page in it, and the switches run in the page.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { SAMPLE_SCRIPT, api, readyBatch, until, upload } from '../e2e/lib/api.mjs';

/** Named cycles: every page in the sidebar's order (workspaces after their lists), and three pages without media. */
export const CYCLES = {
  all: 'console,preps,prep,tasks,storyboard,review,results,library,voices,memory,prompts,cache',
  plain: 'memory,prompts,cache',
};

/**
 * A world where every page has content: a task (produced when `produce`), a second one
 * planned and left in preparation, a character card, a scene and a prop picture, a voice
 * to clone and a few remembered preferences. Answers both tasks.
 */
export async function seedWorld(backend, { produce = true } = {}) {
  const task = await readyBatch(backend, {
    name: '长时间切换',
    scriptText: SAMPLE_SCRIPT,
    defaults: { mode: 'short_drama', recipeId: 'dialogue', enableTts: true },
  });
  const draft = await readyBatch(backend, {
    name: '待准备',
    scriptText: SAMPLE_SCRIPT,
    defaults: { mode: 'short_drama', recipeId: 'dialogue', enableTts: true },
  });
  await api(backend, 'POST', '/character-cards', { name: '林夏', appearance: '二十多岁，短发，米色风衣', images: [] });
  const media = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-bench-media-'));
  try {
    const ff = (...args) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...args]);
    for (const [type, colour] of [['scene', '0x3366aa'], ['prop', '0xaa6633']]) {
      const file = path.join(media, `${type}.png`);
      ff('-f', 'lavfi', '-i', `color=c=${colour}:s=320x180`, '-frames:v', '1', file);
      await upload(backend, `/assets/upload?type=${type}&name=${encodeURIComponent(`${type} 1`)}`, file, 'image/png');
    }
    const voice = path.join(media, '台词.wav');
    ff('-f', 'lavfi', '-i', 'sine=frequency=440:duration=4', voice);
    await upload(backend, '/voice-sources/upload', voice, 'audio/wav');
  } finally {
    fs.rmSync(media, { recursive: true, force: true });
  }
  for (const [key, value] of [['画风', '写实电影感'], ['旁白', '沉稳男声'], ['节奏', '每集一分钟内']]) {
    await api(backend, 'POST', '/memory', { key, value });
  }
  if (produce) {
    await api(backend, 'POST', `/batches/${task.id}/start`, {});
    await until('production to finish', async () => ['succeeded', 'partial'].includes((await api(backend, 'GET', `/batches/${task.id}`)).status), 300_000);
  }
  return { task, draft };
}

/** The cycle `names` (comma-separated page names or a named cycle) as [hash, page] pairs for `world`. */
export function routeCycle(names, { task, draft }) {
  const hashes = {
    console: '#/console',
    preps: '#/prep',
    prep: `#/prep/${draft.id}`,
    tasks: '#/tasks',
    storyboard: `#/tasks/${task.id}`,
    review: `#/clips/${task.id}`,
    results: '#/results',
    library: '#/library',
    voices: '#/voices',
    memory: '#/memory',
    prompts: '#/prompts',
    cache: '#/cache',
  };
  const cycle = (CYCLES[names] ?? names).split(',');
  const unknown = cycle.filter((kind) => !hashes[kind]);
  if (unknown.length) throw new Error(`unknown route(s) ${unknown.join(', ')}; known: ${Object.keys(hashes).join(', ')}`);
  return cycle.map((kind) => [hashes[kind], kind]);
}

/**
 * Runs in the page: `count` route switches from `start` in the cycle `routes`, each until
 * its page shows (a page with media: until every player has its metadata) and two frames
 * are drawn. Answers how many pages did not show within the limit.
 */
export function runSwitches({ routes, start, count, limitMs }) {
  // A page with media shows once every player has its metadata; one without, once its frame is in.
  const media = (frame, sel) => {
    if (!document.querySelector(frame)) return false;
    const els = [...document.querySelectorAll(sel)];
    return els.every((el) => el.readyState >= 1 || el.error);
  };
  const shows = (sel) => () => Boolean(document.querySelector(sel));
  const ready = {
    console: shows('[data-testid="composer-input"]'),
    preps: shows('[data-testid="prep-card"]'),
    prep: shows('[data-testid="prep-workspace"] textarea'),
    tasks: shows('[data-testid="task-card"]'),
    results: shows('[data-testid="episode-card"]'),
    library: shows('[data-testid="card-tile"]'),
    voices: shows('[data-testid="narrator-panel"]'),
    storyboard: () => media('[data-testid="clip-card"]', '[data-testid="clip-card"] video'),
    review: () => media('[data-testid="viewer-video"], [data-testid="viewer-placeholder"]', '[data-testid="clip-viewer"] video, [data-testid="clip-viewer"] audio'),
    memory: () => Boolean(document.querySelector('[data-testid="memory-page"]')),
    prompts: () => Boolean(document.querySelector('[data-testid="prompts-page"]')),
    cache: () => Boolean(document.querySelector('[data-testid="cache-total"]')),
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const shown = (check) =>
    new Promise((resolve) => {
      const until = performance.now() + limitMs;
      const poll = () => {
        if (check()) resolve(true);
        else if (performance.now() > until) resolve(false);
        else setTimeout(poll, 10);
      };
      poll();
    });
  return (async () => {
    let missed = 0;
    for (let i = 0; i < count; i++) {
      const [hash, kind] = routes[(start + i) % routes.length];
      location.hash = hash;
      if (!(await shown(ready[kind]))) missed += 1;
      await frame();
      await frame();
    }
    return missed;
  })();
}

