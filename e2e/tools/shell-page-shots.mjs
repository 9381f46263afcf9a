// Screenshots of every page of the real shell in both themes, after the stand-in has
// produced a task; then the fatal start-up dialog and the update dialog (whose pictures
// come from the updater's shell test). A manual check, not a test: look at every picture.
// Run it in a private network namespace (the back end's port is fixed):
//   unshare -n sh -c 'ip link set lo up; node e2e/tools/shell-page-shots.mjs'
// Pictures go to e2e/artifacts/shell-pages/{dark,light}/ and e2e/artifacts/shell-pages/{fatal,update-*}.png.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openPage } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch, until, upload } from '../lib/api.mjs';
import { controlTour } from '../lib/controls.mjs';
import { ARTIFACTS_DIR } from '../lib/paths.mjs';
import { SHELL_BINARY, SHELL_ORIGIN, launchShell, makeHome, shellEnv, startDisplay } from '../lib/shell.mjs';

process.env.OVSERVER_SPEED ??= '50';
const OUT = path.join(ARTIFACTS_DIR, 'shell-pages');

/** Runs in the page: true once images are in, videos show a frame, fonts loaded and no transition runs. */
function settled() {
  const transitions = document.getAnimations().filter((a) => a.constructor.name === 'CSSTransition' && a.playState === 'running');
  const framed = [...document.querySelectorAll('video')].every((v) => v.readyState >= 2 || v.error);
  return document.fonts.status === 'loaded' && [...document.images].every((i) => i.complete) && framed && transitions.length === 0;
}

/** Runs in the page: clicks the `which`-th match of `sel`, or the first whose text holds `which`. */
function clickPick([sel, which]) {
  const all = [...document.querySelectorAll(sel)];
  const el = typeof which === 'number' ? all[which] : all.find((e) => e.textContent.includes(which));
  el?.click();
  return Boolean(el);
}

/**
 * The main window as the X server shows it, the way a user sees it (WebDriver's own
 * screenshot shows the web view's content only, and waits for a next frame to be drawn).
 */
function windowShot(display, file) {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-tree']).toString();
  // The largest window of that name: GTK also keeps small unmapped helper windows.
  const area = (l) => (l.match(/(\d+)x(\d+)\+/) ?? [0, 0, 0]).slice(1).reduce((a, b) => a * b);
  const line = tree.split('\n').filter((l) => l.includes('"Orvane"')).sort((a, b) => area(b) - area(a))[0];
  const id = line?.trim().split(/\s+/)[0];
  if (!id) throw new Error('no Orvane window on the display');
  const info = execFileSync('xwininfo', ['-display', display, '-id', id]).toString();
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  const crop = `${field('Width')}x${field('Height')}+${field('Absolute upper-left X')}+${field('Absolute upper-left Y')}`;
  execFileSync('import', ['-display', display, '-window', 'root', '-crop', crop, '+repage', file]);
}

async function seed(backend, media) {
  const task = await readyBatch(backend, {
    name: '雨夜重逢',
    scriptText: SAMPLE_SCRIPT,
    defaults: { mode: 'short_drama', recipeId: 'dialogue', enableTts: true },
  });
  await api(backend, 'POST', `/batches/${task.id}/start`, {});
  await until('production to finish', async () => ['succeeded', 'partial'].includes((await api(backend, 'GET', `/batches/${task.id}`)).status), 300_000);
  await api(backend, 'POST', '/character-cards', { name: '林夏', appearance: '二十多岁，短发，米色风衣', images: [] });
  for (const [type, colour] of [['scene', '0x3366aa'], ['prop', '0xaa6633']]) {
    const file = path.join(media, `${type}.png`);
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=c=${colour}:s=320x180`, '-frames:v', '1', file]);
    await upload(backend, `/assets/upload?type=${type}&name=${encodeURIComponent(`${type} 1`)}`, file, 'image/png');
  }
  return task;
}

async function pages(page, display, task) {
  await openPage(page, { url: SHELL_ORIGIN }, '/console');
  for (const theme of ['dark', 'light']) {
    const dark = await page.evaluate(() => document.documentElement.classList.contains('dark'));
    if (dark !== (theme === 'dark')) {
      await page.getByTestId('theme-toggle').click();
      await page.waitForFunction((want) => document.documentElement.classList.contains('dark') === want, theme === 'dark');
    }
    fs.mkdirSync(path.join(OUT, theme), { recursive: true });
    const stops = controlTour(task.id);
    stops.splice(stops.findIndex((s) => s.name === 'results') + 1, 0, {
      name: 'results preview',
      click: ['[data-testid="episode-card"]', 0],
      ready: '[role="dialog"] video',
    });
    for (const [i, stop] of stops.entries()) {
      console.log(`${theme}: ${stop.name}`);
      if (stop.route) await page.evaluate((route) => void (location.hash = `#${route}`), stop.route);
      if (stop.click) await page.waitForFunction(clickPick, stop.click, { timeout: 60_000 });
      await page.waitForFunction((sel) => Boolean(document.querySelector(sel)), stop.ready, { timeout: 60_000 });
      await page.waitForFunction(settled, null, { timeout: 30_000 });
      const file = path.join(OUT, theme, `${String(i + 1).padStart(2, '0')}-${stop.name.replace(/\W+/g, '-')}.png`);
      windowShot(display, file);
      console.log(file);
    }
    await page.evaluate(() => void (location.hash = '#/console'));
  }
}

/** The shell's fatal start-up dialog: an install folder whose back end cannot start. */
async function fatalDialog() {
  const install = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-shots-install-'));
  const home = makeHome();
  const x = await startDisplay(process.env, { width: 1280, height: 800 });
  let shell;
  try {
    const bin = path.dirname(SHELL_BINARY);
    fs.copyFileSync(SHELL_BINARY, path.join(install, 'orvane'));
    fs.chmodSync(path.join(install, 'orvane'), 0o755);
    for (const item of fs.readdirSync(bin)) {
      if (item !== 'orvane' && item !== 'ovserver') fs.symlinkSync(path.join(bin, item), path.join(install, item));
    }
    const env = shellEnv(home, x.display, {});
    delete env.OVFW_AUTOMATION;
    shell = spawn(path.join(install, 'orvane'), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    shell.stderr.on('data', (c) => (err += c));
    await until('the fatal line', async () => err.includes('[fatal]'), 60_000);
    const file = path.join(OUT, 'fatal.png');
    // Taken until the dialog is on screen (the bare root window is one flat colour).
    await until('the dialog to be drawn', async () => {
      execFileSync('import', ['-display', x.display, '-window', 'root', file]);
      return Number(execFileSync('convert', [file, '-format', '%[fx:standard_deviation]', 'info:']).toString()) > 0;
    }, 30_000);
    console.log(file, '—', err.trim().split('\n').find((l) => l.includes('[fatal]')));
  } finally {
    shell?.kill('SIGKILL');
    await x.stop();
    fs.rmSync(install, { recursive: true, force: true });
    fs.rmSync(home.root, { recursive: true, force: true });
  }
}

/**
 * The update dialog, offered and downloading: the updater's shell test serves the shell a
 * real signed update over loopback HTTPS and takes these pictures; they are copied here.
 */
function updateDialog() {
  const dir = path.join(path.dirname(path.dirname(SHELL_BINARY)), 'tests', 'updater_shell');
  const test = path.join(dir, 'updater_shell_test');
  if (!fs.existsSync(test)) {
    console.warn(`${test} is not built: no update dialog pictures`);
    return;
  }
  execFileSync(test, ['--gtest_filter=UpdaterShell.OffersDownloadsAndHandsOverASignedUpdate'], { stdio: 'ignore' });
  for (const name of ['update-dialog.png', 'update-progress.png']) {
    fs.copyFileSync(path.join(dir, 'artifacts', name), path.join(OUT, name));
    console.log(path.join(OUT, name));
  }
}

const media = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-shots-media-'));
const shell = await launchShell({ viewport: { width: 1600, height: 1000 } });
try {
  const task = await seed(shell.backend, media);
  console.log('task produced:', task.id);
  await pages(shell.page, shell.display, task);
} finally {
  await shell.stop();
  fs.rmSync(media, { recursive: true, force: true });
}
await fatalDialog();
updateDialog();
