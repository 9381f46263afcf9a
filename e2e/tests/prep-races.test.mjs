// The preparation workspace under overlapping work, against the real stand-in:
// a reply for the task the user left, and a reload while the user types.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch, until } from '../lib/api.mjs';
import { pageReceivedCount, waitPageReceived } from '../lib/probe.mjs';

// Slow generation, so a background job is seen running by the page's poller
// (one poll every 4 s) before it ends.
process.env.OVSERVER_SPEED = '0.1';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

/** Lets the page handle what has arrived: two frames and a task. */
const settle = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r)))));

test('prep workspace: an audit or fix run of the task left never lands on the task shown', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, pageErrors }) => {
    const [a, b] = await Promise.all([
      readyBatch(backend, { name: '任务甲', scriptText: SAMPLE_SCRIPT }),
      readyBatch(backend, { name: '任务乙', scriptText: SAMPLE_SCRIPT }),
    ]);
    const since = await backend.requestMark();
    const auditOfA = { method: 'GET', path: `/api/batches/${a.id}/audit` };

    // A's audit is answered only once the user is on B.
    const audit = await backend.hold(auditOfA);

    await openPage(page, site, `/prep/${a.id}`);
    const workspace = page.getByTestId('prep-workspace');
    await workspace.getByRole('heading', { name: '任务甲' }).waitFor();
    await page.getByRole('button', { name: 'AI 质检' }).click();
    await audit.waitHeld();

    await page.locator(`[data-testid="prep-card"][data-task-id="${b.id}"]`).click();
    await workspace.getByRole('heading', { name: '任务乙' }).waitFor();
    await audit.release();
    await waitPageReceived(page, auditOfA.path, 1);
    await settle(page);
    assert.equal(await page.getByTestId('audit-dialog').count(), 0, "A's report must not open over B");
    assert.equal(await page.getByRole('button', { name: 'AI 质检' }).isEnabled(), true);

    // A fix run of A, closed and left while it runs, ends without reopening anything on B.
    await page.locator(`[data-testid="prep-card"][data-task-id="${a.id}"]`).click();
    await workspace.getByRole('heading', { name: '任务甲' }).waitFor();
    await page.getByRole('button', { name: 'AI 质检' }).click();
    const dialog = page.getByTestId('audit-dialog');
    await dialog.waitFor();
    const fix = await backend.hold({ method: 'POST', prefix: `/api/batches/${a.id}/asset-plan/gen/` });
    await dialog.getByRole('button', { name: /一键优化/ }).click();
    await dialog.getByTestId('fix-progress').waitFor();
    await fix.waitHeld();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.locator(`[data-testid="prep-card"][data-task-id="${b.id}"]`).click();
    await workspace.getByRole('heading', { name: '任务乙' }).waitFor();
    await fix.release();
    // The run ends with a third audit of A, fetched while B is shown.
    await waitPageReceived(page, auditOfA.path, 3, { timeout: 120_000 });
    await settle(page);
    assert.equal(await page.getByTestId('audit-dialog').count(), 0, "the report fetched at the end of A's run must not open over B");
    const sentForB = await backend.requests((r) => r.method === 'POST' && r.path.startsWith(`/api/batches/${b.id}/`), { since });
    assert.deepEqual(sentForB.map((r) => r.path), []);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('cast binder: an appearance being typed survives a job settling, and is saved on leaving the field', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, pageErrors }) => {
    await api(backend, 'POST', '/character-cards', { name: '林夏', appearance: '', images: [] });
    const batch = await readyBatch(backend, { name: '雨夜重逢', scriptText: SAMPLE_SCRIPT });
    const scene = batch.assetPlan.needs.scene[0].name;

    await openPage(page, site, `/prep/${batch.id}`);
    const row = page.locator('[data-testid="cast-row"][data-need="林夏"]');
    await row.getByText('由「林夏」出演').waitFor();
    const area = row.getByLabel('林夏 外貌描述串');
    await area.fill('二十多岁，短发，米色风衣');

    // A background image job of this task starts and ends while the field has the focus.
    const before = await pageReceivedCount(page, '/api/character-cards');
    await api(backend, 'POST', `/batches/${batch.id}/asset-plan/gen/${encodeURIComponent(scene)}`, { kind: 'scene' });
    await page.locator(`[data-testid="need-card"][data-need="${scene}"]`).getByLabel('已落实').waitFor({ timeout: 120_000 });
    // Both the workspace's library and the binder's card list were loaded again.
    await waitPageReceived(page, '/api/character-cards', before + 2);
    await settle(page);
    assert.equal(await area.inputValue(), '二十多岁，短发，米色风衣');
    assert.equal(await area.evaluate((el) => el === document.activeElement), true);

    await area.press('Tab');
    const card = await until('the appearance to be stored', async () => {
      const cards = await api(backend, 'GET', '/character-cards');
      const c = cards.find((x) => x.name === '林夏');
      return c?.appearance ? c : null;
    });
    assert.equal(card.appearance, '二十多岁，短发，米色风衣');
    assert.deepEqual(pageErrors.map(String), []);
  });
});
