// The console's main road as a user walks it: import a script, talk it through with the
// director, answer its questions, re-price and confirm the cost preview, follow the batch,
// set the conversation aside and find it again after a reload.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { openCard } from '../lib/console.mjs';

// Simulated planning and streaming run faster, but slow enough that streaming stays visible.
process.env.OVSERVER_SPEED ??= '8';

const TIMEOUT = { timeout: 240_000 };
const WAIT = { timeout: 60_000 };

const SCRIPT_NAME = '雨夜重逢.txt';
const SCRIPT_TEXT = [
  '深夜的便利店里，林晚正在收银台后面整理货架。',
  '门铃一响，浑身湿透的陈屿走了进来，他抬头的一瞬间，两人都愣住了。',
  '林晚：“七年了，你还知道回来？”',
  '陈屿：“我回来，是想把当年没说完的话说完。”',
  '窗外的雨越下越大，收银台上的旧照片被风吹落在地。',
  '林晚弯腰捡起照片，照片背面写着一行小字：等我回来。',
].join('\n');

const scriptFile = (name, text) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(text, 'utf8') });

const CHAT = { method: 'POST', path: '/api/agent/chat' };
/** A chat request whose body the back end has read. */
const CHAT_READ = { ...CHAT, handled: true };

const idle = (page) =>
  page.waitForFunction(() => !document.querySelector('[data-testid="composer-input"]')?.disabled, null, WAIT);

test('the main road: script → questions → cost preview → batch ready → archive and restore', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend, screenshot, pageErrors }) => {
    await openPage(page, site, '/console');
    await page.getByText('还没有文案').waitFor();

    // Import a script: it is selected and its conversation is empty.
    await page.getByTestId('script-import-input').setInputFiles([scriptFile(SCRIPT_NAME, SCRIPT_TEXT)]);
    const row = page.getByTestId('script-row').first();
    await row.waitFor();
    assert.equal(await row.getAttribute('data-active'), 'true');
    await page.getByText('用《雨夜重逢》开聊').waitFor();
    assert.deepEqual(
      await page.evaluate(() => JSON.parse(localStorage.getItem('ov.agent.files.v1')).map((f) => f.name)),
      [SCRIPT_NAME],
    );

    // The suggestion starts the conversation; the first message carries the whole script.
    let since = await backend.requestMark();
    await page.getByTestId('suggestion-chip').click();
    const first = (await backend.waitForRequest(CHAT_READ, { since })).body;
    assert.match(first.id, /^console:[0-9a-f-]{36}#0$/);
    assert.equal(first.trigger, 'submit-message');
    assert.ok(first.messages[0].parts[0].text.endsWith(`\n\n---\n文案《${SCRIPT_NAME}》全文如下：\n${SCRIPT_TEXT}`));

    // Recipe: a single choice.
    let card = await openCard(page, 'choice', WAIT);
    assert.ok(await page.locator('[data-testid="tool-call"][data-tool="analyze_script"][data-state="output-available"]').count());
    since = await backend.requestMark();
    await card.getByRole('button', { name: /多角色剧情短剧/ }).click();
    const second = (await backend.waitForRequest(CHAT_READ, { since })).body;
    assert.equal(second.trigger, 'submit-message');
    assert.equal(second.messageId, second.messages.at(-1).id, 'the follow-up continues the answer');

    // Preparation: a multiple choice, answered in pick order.
    card = await openCard(page, 'choice', WAIT);
    await card.getByRole('button', { name: /场景/ }).click();
    await card.getByRole('button', { name: /角色定妆/ }).click();
    await card.getByRole('button', { name: '确认选择（2）' }).click();

    // Brief: a form with defaults.
    card = await openCard(page, 'form', WAIT);
    await card.getByLabel('任务名称').fill('雨夜重逢 · 第一季');
    await card.getByRole('button', { name: '提交' }).click();

    // Cost preview: re-priced on every change, then confirmed. The peak price says when it is
    // the reply for the configuration shown (the reply is applied a render after it arrives).
    const priced = () => page.waitForFunction(() => document.querySelector('[data-testid="cost-peak"][data-priced="true"]'), null, WAIT);
    card = await openCard(page, 'cost_preview', WAIT);
    await screenshot('console-cost-preview');
    const peak = card.getByTestId('cost-peak');
    await priced();
    const before = await peak.textContent();
    since = await backend.requestMark();
    await card.getByRole('button', { name: '480p' }).click();
    const reprice = await backend.waitForRequest({ method: 'POST', path: '/api/agent/estimate-cost', status: 200 }, { since });
    assert.equal(reprice.body.resolution, '480p');
    await priced();
    assert.notEqual(await peak.textContent(), before, 'the price follows the resolution');
    await card.getByRole('button', { name: '16:9' }).click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="repricing"]'), null, WAIT);
    await card.getByRole('button', { name: '确认投产' }).click();

    // The director creates and submits the batch; the strip follows it to "ready".
    const strip = page.getByTestId('batch-strip');
    await strip.waitFor(WAIT);
    await page.locator('[data-testid="batch-strip"][data-stage="ready"]').waitFor({ timeout: 120_000 });
    assert.match(await strip.getByTestId('batch-detail').textContent(), /^\d+ 个主题 · \d+ 个分镜 · \d+ 项素材需求$/);
    assert.ok(await strip.getByRole('button', { name: /前往筹备·定妆/ }).isVisible());
    await idle(page);
    for (const tool of ['create_batch', 'submit_batch']) {
      assert.equal(await page.locator(`[data-testid="tool-call"][data-tool="${tool}"][data-state="output-available"]`).count(), 1);
    }

    // Both themes, for the eye (once the colour transitions have settled).
    const settled = () => page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
    await screenshot('console-dark');
    await page.getByTitle('切换暗/亮主题').click();
    await settled();
    await screenshot('console-light');
    await page.getByTitle('切换暗/亮主题').click();

    // The conversation was saved under the script's key.
    const saved = await page.evaluate(() => {
      const id = localStorage.getItem('ov.agent.activeFile.v1');
      return JSON.parse(localStorage.getItem(`ov.agent.chat.v1.${id}`) ?? '[]').length;
    });
    assert.ok(saved >= 2);

    // New conversation: the old one goes to the history and the slot is empty.
    await page.getByRole('button', { name: /新对话/ }).click();
    await page.getByText('用《雨夜重逢》开聊').waitFor();
    assert.equal(await page.getByTestId('history-count').textContent(), '1');
    assert.equal(await strip.count(), 0);

    // After a reload the archive is still there and restores into the script's slot.
    await page.reload();
    await page.getByText('用《雨夜重逢》开聊').waitFor(WAIT);
    await page.getByRole('button', { name: /历史对话/ }).click();
    const history = page.getByTestId('history-panel');
    const entry = history.getByTestId('history-row');
    assert.equal(await entry.count(), 1);
    assert.match(await entry.textContent(), /把《雨夜重逢》做成视频.*雨夜重逢\d+ 条/);
    await entry.click();
    await history.waitFor({ state: 'detached' });
    await page.locator('[data-testid="batch-strip"][data-stage="ready"]').waitFor(WAIT);
    assert.equal(await page.getByTestId('history-count').count(), 0);
    assert.ok(await page.locator('[data-testid="ask-card"][data-kind="cost_preview"]').getByText('已确认投产').isVisible());

    assert.deepEqual(pageErrors.map(String), []);
  });
});
