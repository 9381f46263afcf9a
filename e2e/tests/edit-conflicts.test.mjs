// Edit fields never overwrite a change made elsewhere, against the real
// stand-in: a clip text changed through the back end while the user types
// (the page learns it from the clip event, or has not yet: the back end
// refuses the save over its base), two windows on one clip, a character card
// changed with no event at all (also found only as the dialog closes), and a
// cache folder typed while the page reloads. A field with a conflict is tied
// to its notice, so a user who comes back to it hears why.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { chromiumOnly, openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch, until } from '../lib/api.mjs';

process.env.OVSERVER_SPEED = '50';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

/** Lets the page handle what has arrived: two frames and a task. */
const settle = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r)))));

const clipOf = async (backend, id, clipId) =>
  (await api(backend, 'GET', `/batches/${id}`)).jobs.flatMap((j) => j.clips).find((c) => c.id === clipId);

/** Waits until the clip card's box `label` shows `text` (the page has reloaded the clip). */
const boxShows = (page, clipId, label, text) =>
  page.waitForFunction(
    ([id, l, t]) => document.querySelector(`[data-clip-id="${id}"] [aria-label="${l}"]`)?.value === t,
    [clipId, label, text],
    { timeout: 30_000 },
  );

/** A planned task open on its storyboard: its first clip's card and text box. */
async function firstClipText(page, site, backend, name) {
  const ready = await readyBatch(backend, { name, scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
  const first = ready.jobs[0].clips[0];
  await openPage(page, site, `/tasks/${ready.id}`);
  const card = page.locator(`[data-clip-id="${first.id}"]`);
  const text = card.getByLabel('台词 / 画面描述');
  await text.waitFor();
  return { ready, first, card, text };
}

test('storyboard: a clip text changed through the back end while typing is never saved over', TIMEOUT, async () => {
  await withApp({ viewport: { width: 1600, height: 1000 } }, async ({ page, site, backend, screenshot, pageErrors }) => {
    const { ready, first, card, text } = await firstClipText(page, site, backend, '雨夜重逢');

    // The user types; meanwhile the text (and, to see the reload, the motion script) change elsewhere.
    await text.fill('林夏推门，雨声灌进屋里');
    await api(backend, 'PATCH', `/batches/clips/${first.id}`, { text: '别处改过的台词', data: { motionScript: '别处的动作' } });
    await boxShows(page, first.id, '动作脚本', '别处的动作');
    assert.equal(await text.inputValue(), '林夏推门，雨声灌进屋里');

    await text.blur();
    const notice = card.getByTestId('edit-conflict');
    await notice.waitFor();
    assert.match(await notice.textContent(), /此内容已在别处修改/);
    await screenshot('edit-conflict-clip');
    assert.equal((await clipOf(backend, ready.id, first.id)).text, '别处改过的台词');
    assert.equal(await text.inputValue(), '林夏推门，雨声灌进屋里');

    await notice.getByRole('button', { name: '保留我的' }).click();
    await until('the user\'s text to be stored', async () => (await clipOf(backend, ready.id, first.id)).text === '林夏推门，雨声灌进屋里', 20_000);
    await notice.waitFor({ state: 'detached' });

    // Typing a character and deleting it over another change saves nothing: the other text shows.
    await text.fill('林夏推门，雨声灌进屋里！');
    await api(backend, 'PATCH', `/batches/clips/${first.id}`, { text: '第三处改的台词', data: { motionScript: '第三处的动作' } });
    await boxShows(page, first.id, '动作脚本', '第三处的动作');
    await text.fill('林夏推门，雨声灌进屋里');
    await text.blur();
    await boxShows(page, first.id, '台词 / 画面描述', '第三处改的台词');
    assert.equal((await clipOf(backend, ready.id, first.id)).text, '第三处改的台词');
    assert.equal(await card.getByTestId('edit-conflict').count(), 0);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

/** What a field says to assistive technology: whether it is invalid, and the text of what describes it. */
const tie = (field) =>
  field.evaluate((el) => ({
    invalid: el.getAttribute('aria-invalid'),
    description: (el.getAttribute('aria-describedby') ?? '')
      .split(' ')
      .map((id) => document.getElementById(id)?.textContent ?? '')
      .join(' '),
  }));

test('storyboard: a clip text changed elsewhere before the page has reloaded is refused at the back end and shown', TIMEOUT, async () => {
  await withApp({ viewport: { width: 1600, height: 1000 } }, async ({ page, site, backend, screenshot, pageErrors }) => {
    const { ready, first, card, text } = await firstClipText(page, site, backend, '雨夜未知');
    await text.fill('林夏推门，雨声灌进屋里');

    // The change's event reaches the page, but its reload of the task waits at the back end.
    const reload = await backend.hold({ method: 'GET', path: `/api/batches/${ready.id}` });
    try {
      const since = await backend.requestMark();
      await api(backend, 'PATCH', `/batches/clips/${first.id}`, { text: '别处改过的台词' });
      await reload.waitHeld();
      await text.blur();
      const notice = card.getByTestId('edit-conflict');
      await notice.waitFor();
      const save = await backend.waitForRequest({ method: 'PATCH', path: `/api/batches/clips/${first.id}`, finished: true }, { since: since + 1 });
      assert.deepEqual([save.status, save.body], [409, { text: '林夏推门，雨声灌进屋里', base: { text: first.text } }]);
      assert.equal(await notice.getByTestId('edit-conflict-theirs').textContent(), '别处的内容：别处改过的台词');
      assert.equal(await text.inputValue(), '林夏推门，雨声灌进屋里');
      const tied = await tie(text);
      assert.equal(tied.invalid, 'true');
      assert.match(tied.description, /此内容已在别处修改/);
      await screenshot('edit-conflict-clip-unseen');
    } finally {
      await reload.release();
    }
    assert.equal((await clipOf(backend, ready.id, first.id)).text, '别处改过的台词');

    await card.getByTestId('edit-conflict').getByRole('button', { name: '保留我的' }).click();
    await until("the user's text to be stored", async () => (await clipOf(backend, ready.id, first.id)).text === '林夏推门，雨声灌进屋里', 20_000);
    await card.getByTestId('edit-conflict').waitFor({ state: 'detached' });
    assert.deepEqual(await tie(text), { invalid: null, description: '' });
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('storyboard: of two windows editing one clip text, the later one sees the conflict', { ...TIMEOUT, skip: chromiumOnly('a second window, and it watches the reload that the clip event brings; the real shell has one window and no network view') }, async () => {
  await withApp({ viewport: { width: 1600, height: 1000 } }, async ({ page, context, site, backend, pageErrors }) => {
    const ready = await readyBatch(backend, { name: '两个窗口', scriptText: SAMPLE_SCRIPT, defaults: { mode: 'short_drama' } });
    const first = ready.jobs[0].clips[0];
    const other = await context.newPage();
    for (const p of [page, other]) {
      await openPage(p, site, `/tasks/${ready.id}`);
      await p.locator(`[data-clip-id="${first.id}"]`).getByLabel('台词 / 画面描述').waitFor();
    }
    const mine = page.locator(`[data-clip-id="${first.id}"]`).getByLabel('台词 / 画面描述');
    const theirs = other.locator(`[data-clip-id="${first.id}"]`).getByLabel('台词 / 画面描述');
    await mine.fill('窗口一的台词');
    await theirs.fill('窗口二的台词');

    // The other window saves first; this one reloads the task on the clip event.
    const reloaded = page.waitForResponse(
      async (r) => r.request().method() === 'GET' && new URL(r.url()).pathname === `/api/batches/${ready.id}` && (await r.text()).includes('窗口二的台词'),
    );
    await theirs.blur();
    await until("the other window's save", async () => (await clipOf(backend, ready.id, first.id)).text === '窗口二的台词', 20_000);
    await reloaded;
    await settle(page);
    assert.equal(await mine.inputValue(), '窗口一的台词');

    await mine.blur();
    const notice = page.locator(`[data-clip-id="${first.id}"]`).getByTestId('edit-conflict');
    await notice.waitFor();
    assert.equal((await clipOf(backend, ready.id, first.id)).text, '窗口二的台词');
    await notice.getByRole('button', { name: '采用新的' }).click();
    await boxShows(page, first.id, '台词 / 画面描述', '窗口二的台词');
    assert.equal((await clipOf(backend, ready.id, first.id)).text, '窗口二的台词');
    assert.deepEqual(pageErrors.map(String), []);
  });
});

/**
 * A card's dialog whose appearance another window changes (no event) while the user types;
 * `leave` ends the typing. The conflict shows, nothing was saved over, the typed text stays.
 */
async function cardChangedWhileTyping(page, site, backend, leave) {
  const card = await api(backend, 'POST', '/character-cards', { name: '张老汉', appearance: '花白短发', images: [] });
  await openPage(page, site, '/library');
  await page.getByRole('button', { name: '张老汉' }).click();
  const dialog = page.getByTestId('card-dialog');
  const appearance = dialog.getByLabel(/外貌描述串/);
  await appearance.fill('花白短发，驼背');
  await api(backend, 'PATCH', `/character-cards/${card.id}`, { appearance: '花白短发，拄拐' });
  await leave(appearance);
  const notice = dialog.getByTestId('edit-conflict');
  await notice.waitFor();
  const stored = async () => (await api(backend, 'GET', '/character-cards')).find((c) => c.id === card.id).appearance;
  assert.equal(await stored(), '花白短发，拄拐');
  assert.equal(await appearance.inputValue(), '花白短发，驼背');
  assert.equal(await notice.getByTestId('edit-conflict-theirs').textContent(), '别处的内容：花白短发，拄拐');
  return { dialog, appearance, notice, stored };
}

test('library: a card appearance changed with no event is read afresh before saving, and never saved over', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    const { appearance, notice, stored } = await cardChangedWhileTyping(page, site, backend, (field) => field.blur());
    await screenshot('edit-conflict-card');

    await notice.getByRole('button', { name: '采用新的' }).click();
    await notice.waitFor({ state: 'detached' });
    assert.equal(await appearance.inputValue(), '花白短发，拄拐');
    assert.equal(await stored(), '花白短发，拄拐');
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('library: a card closed with Escape over a change made elsewhere stays open with the notice and the typed text', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    const { dialog, appearance, notice, stored } = await cardChangedWhileTyping(page, site, backend, (field) => field.press('Escape'));
    const tied = await tie(appearance);
    assert.equal(tied.invalid, 'true');
    assert.match(tied.description, /此内容已在别处修改/);
    await screenshot('edit-conflict-card-escape');

    await notice.getByRole('button', { name: '保留我的' }).click();
    await until('the typed appearance to be stored', async () => (await stored()) === '花白短发，驼背', 20_000);
    await notice.waitFor({ state: 'detached' });
    await appearance.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('cache settings: a folder being typed survives a reload, and a folder changed elsewhere is not saved over', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, pageErrors }) => {
    await openPage(page, site, '/cache');
    const section = page.locator('section').filter({ has: page.getByRole('heading', { name: '缓存目录' }) });
    const field = page.getByLabel('缓存目录');
    await section.getByText('默认位置').waitFor();
    const storedDir = (await api(backend, 'GET', '/cache/dir')).dir;
    await page.waitForFunction((dir) => document.querySelector('input[aria-label="缓存目录"]')?.value === dir, storedDir);
    const mineDir = path.join(backend.workspaceDir, '我的缓存');
    await field.fill(mineDir);

    // Another window moves the cache folder; this page reloads (as after a purge) while the user types.
    const theirDir = path.join(backend.workspaceDir, '别处的缓存');
    await api(backend, 'PUT', '/cache/dir', { dir: theirDir });
    await page.getByRole('button', { name: '刷新' }).click();
    await section.getByText('自定义').waitFor();
    assert.equal(await field.inputValue(), mineDir);

    await section.getByRole('button', { name: '保存' }).click();
    const notice = section.getByTestId('edit-conflict');
    await notice.waitFor();
    assert.equal((await api(backend, 'GET', '/cache/dir')).dir, theirDir);
    await notice.getByRole('button', { name: '保留我的' }).click();
    await until('the typed folder to be stored', async () => (await api(backend, 'GET', '/cache/dir')).dir === mineDir, 20_000);
    await page.getByText('缓存目录已更新').waitFor();
    assert.deepEqual(pageErrors.map(String), []);
  });
});
