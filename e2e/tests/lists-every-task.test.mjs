// The lists of tasks reach every task the back end holds, not only its first page:
// 130 tasks, the oldest of them the one due for preparation.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch } from '../lib/api.mjs';

// Simulated generation runs fast enough for a test.
process.env.OVSERVER_SPEED = '50';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };
const TOTAL = 130;

const sidebarLink = (page, name) => page.locator('nav:not([data-testid="stage-stepper"])').getByRole('link', { name, exact: true });

test('task list, preparation list and results count, search and clear all 130 tasks', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    // The oldest task is the one ready for preparation; the 129 after it are drafts.
    const oldest = await readyBatch(backend, { name: '最早的待筹备', scriptText: SAMPLE_SCRIPT });
    for (let i = 2; i <= TOTAL; i++) await api(backend, 'POST', '/batches', { name: `草稿 ${i}` });

    await openPage(page, site, '/tasks');
    await page.getByTestId('task-count').filter({ hasText: `${TOTAL} 个任务` }).waitFor();
    await page.getByLabel('搜索任务名').fill('最早');
    await page.getByTestId('task-count').filter({ hasText: '1 个任务' }).waitFor();
    const cards = page.getByTestId('task-card');
    assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.dataset.taskId)), [oldest.id]);
    await page.getByLabel('搜索任务名').fill('');
    await page.getByTestId('task-count').filter({ hasText: `${TOTAL} 个任务` }).waitFor();

    await sidebarLink(page, '筹备·定妆').click();
    await page.getByTestId('prep-count').filter({ hasText: '1 条待筹备' }).waitFor();
    await page.locator(`[data-testid="prep-card"][data-task-id="${oldest.id}"]`).waitFor();

    await sidebarLink(page, '成片·交付').click();
    await page.getByTestId('results-summary').filter({ hasText: `${TOTAL} 个任务 · 0 集成片` }).waitFor();
    await page.getByLabel('搜索任务名').fill('最早');
    await page.locator(`[data-testid="result-task"][data-task-id="${oldest.id}"]`).waitFor();

    await sidebarLink(page, '分镜·出片').click();
    await page.getByTestId('task-count').filter({ hasText: `${TOTAL} 个任务` }).waitFor();
    const clear = page.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
    await clear.click();
    await page.getByRole('button', { name: `确认清空 ${TOTAL} 条？再点一次` }).waitFor();
    await screenshot('lists-clear-armed');
    await clear.click();
    await page.getByText('还没有任务').waitFor();
    assert.deepEqual(await api(backend, 'GET', '/batches'), []);
    assert.deepEqual(pageErrors.map(String), []);
  });
});
