// The task lists while the back end changes under them: a change lands while the page's
// request waits at the back end, and the page ends with the back end's list; clear-all
// deletes only the tasks the user confirmed.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { api, until } from '../lib/api.mjs';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

const sidebarLink = (page, name) => page.locator('nav:not([data-testid="stage-stepper"])').getByRole('link', { name, exact: true });
const makeTasks = async (backend, count) => {
  const made = [];
  for (let i = 1; i <= count; i++) made.unshift(await api(backend, 'POST', '/batches', { name: `任务 ${i}` }));
  return made; // newest first
};
const storedIds = async (backend) => (await api(backend, 'GET', '/batches')).map((t) => t.id);
const resultEntry = (page, id) => page.locator(`[data-testid="result-task"][data-task-id="${id}"]`);

test('clear-all deletes the tasks it named; tasks made meanwhile stay and the page says so', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, pageErrors }) => {
    await makeTasks(backend, 30);
    await openPage(page, site, '/tasks');
    await page.getByTestId('task-count').filter({ hasText: '30 个任务' }).waitFor();

    // One made elsewhere while the page's reload waits: the page has not heard of it.
    const reloads = await backend.hold({ method: 'GET', path: '/api/batches' });
    const before = await api(backend, 'POST', '/batches', { name: '确认前新建' });
    await reloads.waitHeld();
    const clear = page.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
    await clear.click();
    await page.getByRole('button', { name: '确认清空 30 条？再点一次' }).waitFor();

    // And one made while the clear-all itself waits.
    const clearing = await backend.hold({ method: 'DELETE', path: '/api/batches' });
    await clear.click();
    await clearing.waitHeld();
    const during = await api(backend, 'POST', '/batches', { name: '清空时新建' });
    await clearing.release();

    await page.getByRole('status').filter({ hasText: '已清空 30 条；2 条新任务不在确认的清单里，已保留' }).waitFor();
    // (The test's own read of the list would wait at the hold too.)
    await reloads.release();
    assert.deepEqual(await storedIds(backend), [during.id, before.id]);
    await page.getByTestId('task-count').filter({ hasText: '2 个任务' }).waitFor();
    const cards = await page.getByTestId('task-card').evaluateAll((els) => els.map((e) => e.dataset.taskId));
    assert.deepEqual(cards, [during.id, before.id]);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('a task deleted while the list is read: the results page ends with the back end list', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, pageErrors }) => {
    const made = await makeTasks(backend, 150);
    await openPage(page, site, '/console');
    // The first request of the read is answered; the rest wait until the newest task is gone.
    const rest = await backend.hold({ method: 'GET', path: '/api/batches', skip: 1 });
    await sidebarLink(page, '成片·交付').click();
    await rest.waitHeld();
    await api(backend, 'DELETE', `/batches/${made[0].id}`);
    await rest.release();

    await page.getByTestId('results-summary').filter({ hasText: '149 个任务 · 0 集成片' }).waitFor();
    // The task after the first page, the one an offset shifted by the delete skipped.
    await page.getByLabel('搜索任务名').fill(made[100].name);
    await resultEntry(page, made[100].id).waitFor();
    await page.getByLabel('搜索任务名').fill(made[0].name);
    await page.getByText('没有匹配的任务').waitFor();
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('the results page follows a task deleted elsewhere, its reload held meanwhile', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, pageErrors }) => {
    const made = await makeTasks(backend, 5);
    await openPage(page, site, '/results');
    await page.getByTestId('results-summary').filter({ hasText: '5 个任务 · 0 集成片' }).waitFor();
    await resultEntry(page, made[2].id).waitFor();

    const reload = await backend.hold({ method: 'GET', path: '/api/batches' });
    await api(backend, 'DELETE', `/batches/${made[2].id}`);
    await reload.waitHeld();
    await reload.release();
    await page.getByTestId('results-summary').filter({ hasText: '4 个任务 · 0 集成片' }).waitFor();
    await resultEntry(page, made[2].id).waitFor({ state: 'detached' });
    await until('the back end list', async () => (await storedIds(backend)).length === 4);
    assert.deepEqual(pageErrors.map(String), []);
  });
});
