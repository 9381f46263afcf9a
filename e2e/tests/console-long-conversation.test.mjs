// A long conversation in the console renders only the messages near the viewport. A question
// card being typed into must stay while the reader scrolls away from it: what is typed next
// still reaches the card instead of falling to the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withApp } from '../lib/app.mjs';

const TIMEOUT = { timeout: 240_000 };
const WAIT = { timeout: 60_000 };
const MESSAGES = 220;

/** The free conversation as the console stores it: a form question first, then plain turns. */
function longConversation(n) {
  const card = {
    id: 'a-0',
    role: 'assistant',
    parts: [
      { type: 'step-start' },
      {
        type: 'tool-ask_user',
        toolCallId: 'call_ask_user_brief',
        state: 'input-available',
        input: { type: 'form', question: '补充一下剧集信息', fields: [{ key: 'name', label: '剧名', placeholder: '例如：回乡' }] },
      },
    ],
  };
  const turns = Array.from({ length: n - 1 }, (_, k) => {
    const i = k + 1;
    const role = i % 2 ? 'user' : 'assistant';
    return { id: `m-${i}`, role, parts: [{ type: 'text', text: `消息 ${i}`, ...(role === 'assistant' ? { state: 'done' } : {}) }] };
  });
  return [card, ...turns];
}

/** Moves the message list's scroller to the top or to the end, as the reader's wheel would. */
const scrollList = (page, where) =>
  page.evaluate((to) => {
    const scroller = document.querySelector('[data-testid="message-list"]').children[1];
    scroller.scrollTop = to === 'top' ? 0 : scroller.scrollHeight;
    scroller.dispatchEvent(new Event('scroll'));
  }, where);

/** Whether a text message with exactly this text is rendered. */
const rendered = (page, text) =>
  page.evaluate(
    (t) => [...document.querySelectorAll('[data-testid="user-bubble"], [data-testid="assistant-bubble"]')].some((e) => e.textContent === t),
    text,
  );

test('typing into a question card reaches it while the card is scrolled out of a long conversation', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, screenshot }) => {
    await openPage(page, site, '/console');
    await page.evaluate((messages) => localStorage.setItem('ov.agent.chat.v1', JSON.stringify(messages)), longConversation(MESSAGES));
    await page.reload();
    await page.getByText(`消息 ${MESSAGES - 1}`).waitFor(WAIT);
    assert.equal(await rendered(page, '消息 3'), false, 'only the newest messages are rendered');

    await scrollList(page, 'top');
    const field = page.getByLabel('剧名');
    await field.waitFor(WAIT);
    await field.click();
    await page.keyboard.type('回乡');

    // Away to the end: the messages near the card leave the page, the card stays.
    await scrollList(page, 'end');
    await page.waitForFunction(() => {
      const texts = [...document.querySelectorAll('[data-testid="user-bubble"], [data-testid="assistant-bubble"]')].map((e) => e.textContent);
      return texts.includes('消息 219') && !texts.includes('消息 3');
    }, null, WAIT);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), '例如：回乡', 'the card keeps the focus');
    await page.keyboard.type('之路');
    await screenshot('console-long-conversation');

    await scrollList(page, 'top');
    await page.waitForFunction(() => document.querySelector('input[placeholder="例如：回乡"]')?.value === '回乡之路', null, WAIT);

    // Once the focus has left it, the card goes with the other rows far from the viewport.
    await page.evaluate(() => document.activeElement.blur());
    await scrollList(page, 'end');
    await page.waitForFunction(() => !document.querySelector('input[placeholder="例如：回乡"]'), null, WAIT);
  });
});
