// Task list, preparation list and results, driven as a user would against
// the real stand-in back end, with tasks made through its API.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { SAMPLE_SCRIPT, api, readyBatch } from '../lib/api.mjs';

// Simulated generation runs fast enough for a test.
process.env.OVSERVER_SPEED = '50';

// Hang guard only; includes waiting for the fixed back-end port to be free.
const TIMEOUT = { timeout: 300_000 };

const plannedBatch = (backend, name) => readyBatch(backend, { name, scriptText: SAMPLE_SCRIPT });

const hash = async (page) => new URL(await page.url()).hash;
// The workspaces' flow stepper, once loaded, has links named like the sidebar's.
const sidebarLink = (page, name) => page.locator('nav:not([data-testid="stage-stepper"])').getByRole('link', { name, exact: true });

test('task list: shows tasks made through the API, filters, opens, starts, and deletes on the second click', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    const draft = await api(backend, 'POST', '/batches', { name: '草稿任务', scriptText: '一。二。' });
    const ready = await plannedBatch(backend, '雨夜重逢');

    await openPage(page, site, '/tasks');
    const cards = page.getByTestId('task-card');
    const card = (id) => page.locator(`[data-testid="task-card"][data-task-id="${id}"]`);
    await card(ready.id).getByText('片段 0/3').waitFor();
    assert.equal(await cards.count(), 2);
    await card(draft.id).getByText('尚未生成分镜').waitFor();
    await page.getByText('点左侧任务，直接在右侧打开工作区').waitFor();

    await page.getByLabel('状态筛选').selectOption({ label: '待出片' });
    await page.getByTestId('task-count').filter({ hasText: '1 个任务' }).waitFor();
    assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.dataset.taskId)), [ready.id]);
    await page.getByLabel('状态筛选').selectOption('all');
    await page.getByLabel('搜索任务名').fill('草稿');
    await page.getByTestId('task-count').filter({ hasText: '1 个任务' }).waitFor();
    await page.getByLabel('搜索任务名').fill('没有这个');
    await page.getByText('还没有任务').waitFor();
    // Clear-all stays: it counts the unfiltered list.
    await page.getByRole('button', { name: '清空历史' }).waitFor();
    await page.getByLabel('搜索任务名').fill('');

    await card(ready.id).click();
    await page.waitForFunction((id) => location.hash === `#/tasks/${id}`, ready.id);
    assert.match(await card(ready.id).getAttribute('class'), /border-primary/);

    // Starting does not open the card; events bring the new status in.
    // A draft without a storyboard cannot start: the back end's reason stays on screen.
    await card(draft.id).getByRole('button', { name: '开跑' }).click();
    await page.getByRole('alert').waitFor();
    assert.ok((await page.getByRole('alert').textContent()).length > 0);
    assert.equal(await hash(page), `#/tasks/${ready.id}`);
    await card(ready.id).getByRole('button', { name: '开跑' }).click();
    await card(ready.id).getByText(/生产中|已完成/).first().waitFor();
    await card(ready.id).getByText('已完成').waitFor({ timeout: 120_000 });
    await card(ready.id).getByText(/^成片 \d+s$/).waitFor();
    await screenshot('pages-tasks-dark');

    // Delete the open task: the first click only arms it, also when it is a double click.
    const del = card(ready.id).getByTitle('删除该任务及其生成的图片 / 视频 / 音频');
    await del.dblclick();
    await card(ready.id).getByRole('button', { name: '确认' }).waitFor();
    assert.equal((await api(backend, 'GET', '/batches?pageSize=100')).length, 2);
    await del.click();
    await card(ready.id).waitFor({ state: 'detached' });
    await page.waitForFunction(() => location.hash === '#/tasks');
    await page.getByText('点左侧任务，直接在右侧打开工作区').waitFor();
    assert.deepEqual((await api(backend, 'GET', '/batches?pageSize=100')).map((b) => b.id), [draft.id]);

    await page.getByTestId('theme-toggle').click();
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    await screenshot('pages-tasks-light');
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('task list: a task added at the top leaves the card being read where it was', TIMEOUT, async () => {
  await withApp({ viewport: { width: 1280, height: 800 } }, async ({ page, site, backend, pageErrors }) => {
    for (let i = 1; i <= 30; i++) await api(backend, 'POST', '/batches', { name: `任务 ${i}`, scriptText: SAMPLE_SCRIPT });
    await openPage(page, site, '/tasks');
    await page.getByTestId('task-count').filter({ hasText: '30 个任务' }).waitFor();

    // Read a screen or two down the list.
    const firstInView = () =>
      page.evaluate(() => {
        const scroller = document.querySelector('[data-testid="task-card"]').closest('.overflow-y-auto');
        const top = scroller.getBoundingClientRect().top;
        const card = [...scroller.querySelectorAll('[data-testid="task-card"]')].find((c) => c.getBoundingClientRect().bottom > top + 1);
        return { id: card.dataset.taskId, y: Math.round(card.getBoundingClientRect().top - top) };
      });
    await page.evaluate(() => {
      document.querySelector('[data-testid="task-card"]').closest('.overflow-y-auto').scrollTop = 1500;
    });
    await page.waitForFunction(() => {
      const scroller = document.querySelector('[data-testid="task-card"]').closest('.overflow-y-auto');
      const top = scroller.getBoundingClientRect().top;
      const cards = [...scroller.querySelectorAll('[data-testid="task-card"]')].map((c) => c.getBoundingClientRect());
      return scroller.scrollTop > 0 && cards.some((c) => c.top <= top + 1 && c.bottom > top + 1);
    });
    const before = await firstInView();

    // Made elsewhere (the console's agent): it arrives with an event and stands first.
    await api(backend, 'POST', '/batches', { name: '新来的任务', scriptText: SAMPLE_SCRIPT });
    await page.getByTestId('task-count').filter({ hasText: '31 个任务' }).waitFor();
    assert.deepEqual(await firstInView(), before);
    assert.deepEqual(pageErrors.map(String), []);
  });
});

test('preparation list and results: bind progress, then the episode outputs appear and play in the preview', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await api(backend, 'POST', '/batches', { name: '只是草稿', scriptText: '一。' });
    const ready = await plannedBatch(backend, '雨夜重逢');
    const needs = Object.values(ready.assetPlan?.needs ?? {}).flat().length;
    assert.ok(needs > 0, 'the planned task has asset needs');

    await openPage(page, site, '/prep');
    const prepCard = page.getByTestId('prep-card');
    await prepCard.getByText(`0/${needs}`).waitFor();
    assert.equal(await prepCard.count(), 1, 'the draft is not listed');
    await page.getByTestId('prep-count').filter({ hasText: '1 条待筹备' }).waitFor();
    // The keyboard opens a card through its open button (the card holds no other control).
    await prepCard.getByRole('button', { name: '雨夜重逢' }).press('Enter');
    await page.waitForFunction((id) => location.hash === `#/prep/${id}`, ready.id);
    await screenshot('pages-prep-dark');

    // The results page is open while production runs; events bring the outputs in.
    await sidebarLink(page, '成片·交付').click();
    const entry = page.locator(`[data-testid="result-task"][data-task-id="${ready.id}"]`);
    await entry.waitFor();
    await api(backend, 'POST', `/batches/${ready.id}/start`, {});
    const cards = page.getByTestId('episode-card');
    await cards.nth(1).waitFor({ timeout: 120_000 });
    await entry.getByText('已出 2/2').waitFor();
    assert.match(await entry.getAttribute('class'), /border-primary/);
    assert.deepEqual(await cards.locator('.truncate.text-sm').allTextContents(), ['第1集 重逢', '第2集 真相']);
    await cards.first().getByText('第 1 集 / 共 2 集').waitFor();
    await page.getByTestId('results-summary').filter({ hasText: '2 个任务 · 2 集成片' }).waitFor();
    // Posters come through the media key.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="episode-card"] img')].every((i) => i.complete && i.naturalWidth > 0));

    await cards.first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('第1集 重逢', { exact: true }).waitFor();
    await dialog.getByText(/\.mp4$/).waitFor();
    await page.waitForFunction(() => (document.querySelector('[role="dialog"] video')?.readyState ?? 0) >= 1);
    await screenshot('pages-results-preview');
    await dialog.getByRole('link', { name: '进工作区' }).click();
    await page.waitForFunction((id) => location.hash === `#/tasks/${id}`, ready.id);
    assert.equal(await page.getByRole('dialog').count(), 0);

    await sidebarLink(page, '成片·交付').click();
    await cards.first().waitFor();
    await page.getByLabel('搜索任务名').fill('草稿');
    await page.getByText('这个任务还没有成片').waitFor();
    await page.getByText('还没有分镜 —— 出片完成后会自动出现在这里').or(page.getByText(/^分镜 \d+\/\d+ 片段已就绪/)).first().waitFor();
    // Clearing the search keeps the still-visible selection.
    await page.getByLabel('搜索任务名').fill('');
    await page.getByText('这个任务还没有成片').waitFor();
    await entry.click();
    await cards.first().waitFor();
    await screenshot('pages-results-dark');
    await page.getByTestId('theme-toggle').click();
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    await screenshot('pages-results-light');
    assert.deepEqual(pageErrors.map(String), []);
  });
});
