// Keyboard and screen readers. axe-core finds no fault on any page or main dialog (colour
// contrast aside: those are the product's own colours), and the main road can be walked by
// keyboard alone, the focus going each time to the content that just came.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';
import { axeFindings } from '../lib/a11y.mjs';
import { controlTour, seedTourWorld, walkTour } from '../lib/controls.mjs';
import { openCard } from '../lib/console.mjs';

process.env.OVSERVER_SPEED ??= '8';

const TIMEOUT = { timeout: 420_000 };
const WAIT = { timeout: 60_000 };
/** The product's colours stay as they are; every other rule counts. */
const LEFT_OUT = ['color-contrast'];

/** A console with a script, its conversation (an open question among it) and one archived conversation. */
function seedConsole() {
  const now = Date.now();
  const messages = [
    { id: 'u1', role: 'user', parts: [{ type: 'text', text: '把《雨夜重逢》做成视频' }] },
    {
      id: 'a1',
      role: 'assistant',
      parts: [
        { type: 'text', text: '先定形态。' },
        {
          type: 'tool-ask_user',
          toolCallId: 'ask-1',
          state: 'input-available',
          input: { type: 'choice', question: '这条视频想做成哪种形态？', options: [{ value: 'dialogue', label: '多角色剧情短剧' }] },
        },
      ],
    },
  ];
  localStorage.setItem('ov.agent.files.v1', JSON.stringify([{ id: 's1', name: '雨夜重逢.txt', content: '林晚：七年了。', createdAt: now, updatedAt: now }]));
  localStorage.setItem('ov.agent.activeFile.v1', 's1');
  localStorage.setItem('ov.agent.chat.v1.s1', JSON.stringify(messages));
  localStorage.setItem(
    'ov.agent.chatArchives.v1',
    JSON.stringify([{ id: 'h1', title: '旧的对话', scope: 'free', scopeLabel: '自由会话', messages: messages.slice(0, 1), savedAt: now }]),
  );
}

/** Every page, and the dialogs a user opens most, each stop as in the controls walk. */
function tour(taskId) {
  const close = { key: 'Escape' };
  return [
    { name: 'console', route: '/console', ready: '[data-testid="message-list"] [data-testid="ask-card"]' },
    { name: 'history', click: ['[data-testid="console-page"] button', '历史对话'], ready: '[data-testid="history-row"]' },
    { name: 'link dialog', click: ['[data-testid="script-panel"] button', '链接'], ready: '[role="dialog"] textarea', after: close },
    ...controlTour(taskId).flatMap((stop) => {
      if (stop.name === 'console') return [];
      if (stop.name !== 'preparation') return [stop];
      const picker = '[data-testid="prep-workspace"] button[title="点击从素材库选图"]';
      return [stop, { name: 'asset picker', click: [picker, 0], ready: '[data-testid="asset-picker"]', after: close }];
    }),
  ];
}

test('axe finds nothing on any page or main dialog but the product colours', TIMEOUT, async () => {
  await withApp({ viewport: { width: 1600, height: 1000 } }, async ({ page, site, backend }) => {
    const task = await seedTourWorld(backend);
    await openPage(page, site, '/console');
    await page.evaluate(seedConsole);
    await page.reload();
    await openPage(page, site, '/console');

    const found = await walkTour(
      (fn, arg) => page.evaluate(fn, arg),
      tour(task.id),
      (evaluate) => axeFindings(evaluate, LEFT_OUT),
      async (stop) => {
        if (stop.after) await page.keyboard.press(stop.after.key);
      },
    );
    assert.deepEqual(found, []);
  });
});

const SCRIPT_NAME = '雨夜重逢.txt';
const SCRIPT_TEXT = '深夜的便利店里，林晚正在收银台后面整理货架。\n林晚：“七年了，你还知道回来？”\n陈屿：“我回来，是想把当年没说完的话说完。”';

/** Runs in the page: what has the keyboard focus, in words a failure can show. */
function describeFocus() {
  const el = document.activeElement;
  if (!el || el === document.body) return { tag: 'BODY' };
  return {
    tag: el.tagName,
    testid: el.getAttribute('data-testid') ?? el.closest('[data-testid]')?.getAttribute('data-testid') ?? null,
    text: (el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 40),
    kind: el.getAttribute('data-kind'),
    answered: el.hasAttribute('data-answered'),
    heading: el.getAttribute('tabindex') === '-1' && /^H[1-6]$/.test(el.tagName),
  };
}

/** Waits until the focus is on what `is` (run in the page) accepts; a timeout names where it is. */
async function focusComesTo(page, what, is, arg) {
  try {
    await page.waitForFunction(is, arg, WAIT);
  } catch {
    assert.fail(`the focus should be on ${what}, it is on ${JSON.stringify(await page.evaluate(describeFocus))}`);
  }
}

/** Presses Tab (or Shift+Tab) until `is` accepts the focused element, at most `max` times; answers the presses. */
async function tabTo(page, what, is, arg, { max, back = false }) {
  for (let presses = 1; presses <= max; presses++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    if (await page.evaluate(is, arg)) return presses;
  }
  assert.fail(`${what} is not reached in ${max} presses of ${back ? 'Shift+Tab' : 'Tab'}; the focus is on ${JSON.stringify(await page.evaluate(describeFocus))}`);
}

// Checks of the focused element, run in the page.
const isOpenCard = (kind) => {
  const el = document.activeElement;
  return el?.getAttribute('data-testid') === 'ask-card' && el.getAttribute('data-kind') === kind && !el.hasAttribute('data-answered');
};
const isButton = (name) => {
  const el = document.activeElement;
  return el?.tagName === 'BUTTON' && (el.getAttribute('aria-label') ?? el.textContent).trim().includes(name);
};
const isHeading = ([level, text]) => {
  const el = document.activeElement;
  return el?.tagName === `H${level}` && (text === null || el.textContent.trim() === text);
};

test('the main road by keyboard alone: the focus goes each time to what just came', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, screenshot }) => {
    await openPage(page, site, '/console');
    await page.getByText('还没有文案').waitFor(WAIT);

    // Import: the script's conversation opens, and the keyboard is in it.
    await page.getByRole('button', { name: /导入/ }).focus();
    await page.getByTestId('script-import-input').setInputFiles([{ name: SCRIPT_NAME, mimeType: 'text/plain', buffer: Buffer.from(SCRIPT_TEXT, 'utf8') }]);
    await focusComesTo(page, 'the new conversation', isHeading, [2, '用《雨夜重逢》开聊']);
    assert.equal(await tabTo(page, 'the suggestion', (n) => document.activeElement?.getAttribute('data-testid') === n, 'suggestion-chip', { max: 2 }), 1);
    await page.keyboard.press('Enter');

    // Each question card takes the focus when it comes; its first control is one Tab away.
    await focusComesTo(page, 'the recipe question', isOpenCard, 'choice');
    await openCard(page, 'choice', WAIT);
    assert.equal(await tabTo(page, 'the first option', isButton, '多角色剧情短剧', { max: 2 }), 1);
    await page.keyboard.press('Enter');
    // The pressed option went with the answer; the keyboard waits on the answered card, not on the page.
    await page.waitForFunction(() => document.querySelector('[data-testid="ask-card"][data-answered]'), null, WAIT);
    assert.notEqual((await page.evaluate(describeFocus)).tag, 'BODY');

    await focusComesTo(page, 'the preparation question', isOpenCard, 'choice');
    await openCard(page, 'choice', WAIT);
    await tabTo(page, 'the option 角色定妆', isButton, '角色定妆', { max: 3 });
    await page.keyboard.press('Space');
    await tabTo(page, 'the confirmation', isButton, '确认选择（1）', { max: 8 });
    await page.keyboard.press('Enter');

    await focusComesTo(page, 'the brief', isOpenCard, 'form');
    await openCard(page, 'form', WAIT);
    await tabTo(page, 'the submit button', isButton, '提交', { max: 5 });
    await page.keyboard.press('Enter');

    await focusComesTo(page, 'the cost preview', isOpenCard, 'cost_preview');
    await openCard(page, 'cost_preview', WAIT);
    await tabTo(page, '确认投产', isButton, '确认投产', { max: 12 });
    await page.keyboard.press('Enter');

    // The director creates and submits the batch; when its plan is ready the way on has the focus.
    await page.locator('[data-testid="batch-strip"][data-stage="ready"]').waitFor({ timeout: 180_000 });
    await focusComesTo(page, 'the strip’s way on', isButton, '前往筹备·定妆');
    await screenshot('a11y-strip-ready');

    // The conversation itself is one stop of the keyboard, and its keys scroll it.
    await tabTo(page, 'the message list', (n) => document.activeElement?.getAttribute('data-testid') === n, 'message-region', { max: 6, back: true });
    const scrolled = () => page.evaluate(() => document.querySelector('[data-testid="message-region"]').scrollTop);
    const atEnd = await scrolled();
    assert.ok(atEnd > 0, 'a conversation of four questions is longer than its region');
    await page.keyboard.press('Home');
    await page.waitForFunction(() => document.querySelector('[data-testid="message-region"]').scrollTop === 0, null, WAIT);
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => document.querySelector('[data-testid="message-region"]').scrollTop > 0, null, WAIT);

    // On to the preparation: its heading (the task's name) has the focus.
    await tabTo(page, 'the strip’s way on', isButton, '前往筹备·定妆', { max: 8 });
    await page.keyboard.press('Enter');
    await focusComesTo(page, 'the preparation’s heading', isHeading, [2, null]);
    const taskName = (await page.evaluate(describeFocus)).text;
    assert.ok(taskName.length > 0);

    // A page opened from the sidebar gives its heading the focus; a task opened from the list, its own.
    await page.locator('aside nav a', { hasText: '分镜·出片' }).focus();
    await page.keyboard.press('Enter');
    await focusComesTo(page, 'the task list’s heading', isHeading, [1, '分镜·出片']);
    await page.getByTestId('task-card').first().waitFor(WAIT);
    await tabTo(page, 'the task', isButton, taskName, { max: 6 });
    await page.keyboard.press('Enter');
    await focusComesTo(page, 'the task’s heading', isHeading, [2, taskName]);
  });
});
