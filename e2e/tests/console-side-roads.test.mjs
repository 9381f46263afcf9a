// The console off its main road: a conversation streaming in the background, broken answers,
// reference videos by file and by link, bad files, and the AI service switched off.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { TARGET, openPage, withApp } from '../lib/app.mjs';

process.env.OVSERVER_SPEED ??= '8';

const TIMEOUT = { timeout: 240_000 };
const WAIT = { timeout: 60_000 };
const CHAT = { method: 'POST', path: '/api/agent/chat' };
/** A chat request whose body the back end has read. */
const CHAT_READ = { ...CHAT, handled: true };
const NETWORK_TEXT = '与本地后台服务的连接中断了（服务可能重启或退出），本轮已暂停，可直接重试。';

const textFile = (name, text) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(text, 'utf8') });
const box = (page) => page.getByTestId('composer-input');
const idle = (page) =>
  page.waitForFunction(() => !document.querySelector('[data-testid="composer-input"]')?.disabled, null, WAIT);

async function say(page, text) {
  await box(page).fill(text);
  await box(page).press('Enter');
}

test('a conversation keeps streaming and saving in the background, marked in the library', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend }) => {
    await openPage(page, site, '/console');
    await page.getByTestId('script-import-input').setInputFiles([
      textFile('甲.txt', '甲方的故事从一场误会开始。她以为他走了。他其实一直在等。最后两人在车站重逢。'),
      textFile('乙.md', '乙方的故事：三个朋友合伙开店。第一天就遇到了难题。他们决定各退一步。'),
    ]);
    const rows = page.getByTestId('script-row');
    await rows.nth(1).waitFor();
    assert.equal(await rows.nth(0).getAttribute('data-active'), 'true', 'the first imported file is selected');

    // Hold 甲's request back a moment so its answer is still on its way when we leave.
    const held = await backend.hold(CHAT);
    await page.getByTestId('suggestion-chip').click();
    await held.waitHeld();
    await rows.nth(1).click();
    await page.getByText('用《乙》开聊').waitFor();
    const mark = rows.nth(0).getByTestId('script-streaming');
    await mark.waitFor();
    assert.equal(await mark.textContent(), '后台生成中');
    assert.equal(await rows.nth(1).getByTestId('script-streaming').count(), 0);

    // Leave the console altogether; the answer goes on and is saved under 甲's key.
    await page.locator('aside nav a', { hasText: '分镜·出片' }).click();
    await page.waitForFunction(() => location.hash.startsWith('#/tasks'));
    await held.release();
    await page.waitForFunction(
      () => {
        const files = JSON.parse(localStorage.getItem('ov.agent.files.v1'));
        const msgs = JSON.parse(localStorage.getItem(`ov.agent.chat.v1.${files[0].id}`) ?? '[]');
        const last = msgs.at(-1);
        return last?.role === 'assistant' && last.parts.some((p) => p.type === 'tool-ask_user');
      },
      null,
      WAIT,
    );
    await page.locator('aside nav a', { hasText: '选题·投料' }).click();
    await page.getByText('用《乙》开聊').waitFor();
    await page.getByTestId('script-streaming').waitFor({ state: 'detached', ...WAIT });

    // Back on 甲, the answer is there with its open question.
    await rows.nth(0).click();
    await page.locator('[data-testid="ask-card"][data-kind="choice"]').waitFor(WAIT);
  });
});

test('a cut stream offers a retry, an error chunk does not; a reload keeps the conversation', TIMEOUT, async () => {
  await withApp({}, async ({ page, site, backend }) => {
    await openPage(page, site, '/console');
    const error = page.getByTestId('chat-error');

    await say(page, '网络测试');
    await error.waitFor(WAIT);
    assert.equal(await error.locator('span').first().textContent(), NETWORK_TEXT);
    const since = await backend.requestMark();
    await error.getByRole('button', { name: '重试本轮' }).click();
    assert.equal((await backend.waitForRequest(CHAT_READ, { since })).body.trigger, 'regenerate-message');
    await error.waitFor(WAIT);
    await error.getByLabel('关闭').click();
    await error.waitFor({ state: 'detached' });

    await say(page, '空回复');
    await error.waitFor(WAIT);
    assert.match(await error.textContent(), /没有返回任何内容/);
    assert.equal(await error.getByRole('button', { name: '重试本轮' }).count(), 1);
    await error.getByLabel('关闭').click();

    await say(page, '出错测试');
    await error.waitFor(WAIT);
    assert.match(await error.textContent(), /模拟故障/);
    assert.equal(await error.getByRole('button', { name: '重试本轮' }).count(), 0);
    await error.getByLabel('关闭').click();
    await idle(page);

    const before = await page.locator('[data-testid="message-list"] [data-role]').count();
    // the last save lands shortly after the stream ends
    await page.waitForFunction((n) => JSON.parse(localStorage.getItem('ov.agent.chat.v1') ?? '[]').length === n, before, WAIT);
    await page.reload();
    await page.getByTestId('message-list').waitFor(WAIT);
    assert.equal(await page.locator('[data-testid="message-list"] [data-role]').count(), before);
  });
});

test('an answer whose connection drops mid-stream is reported as broken, with a retry', TIMEOUT, async () => {
  await withApp({}, async ({ page, site }) => {
    await openPage(page, site, '/console');
    await say(page, '网络测试');
    // the part that arrived stays; the turn does not pass for finished
    const error = page.getByTestId('chat-error');
    await error.waitFor(WAIT);
    assert.equal(await error.locator('span').first().textContent(), NETWORK_TEXT);
    assert.equal(await error.getByRole('button', { name: '重试本轮' }).count(), 1);
    // What was said before the drop stays. The desktop web view hands the page every byte that
    // came; chromium may throw the last ones away with the network error, so there only a
    // beginning of it is certain.
    const said = '正在连接上游模型……';
    const bubbles = page.getByTestId('assistant-bubble');
    if (TARGET === 'shell') assert.equal(await bubbles.last().textContent(), said);
    else if (await bubbles.count()) assert.ok(said.startsWith(await bubbles.last().textContent()));
  });
});

test('reference videos by file and by link reach the agent; bad files get a clear word', TIMEOUT, async () => {
  await withApp({}, async ({ page, site }) => {
    await openPage(page, site, '/console');

    // An empty video fails to upload; the failure goes to the agent with the file's own name.
    await page.getByTestId('composer-video-input').setInputFiles([{ name: '空片.mp4', mimeType: 'video/mp4', buffer: Buffer.alloc(0) }]);
    const userBubble = page.getByTestId('user-bubble').first();
    await userBubble.waitFor(WAIT);
    assert.match(await userBubble.textContent(), /^参考视频《空片\.mp4》上传失败：.+。请帮我看看怎么办。$/);
    await idle(page);

    // A link: the dialog keeps a failure, then a good share text brings the video in.
    await page.getByRole('button', { name: '链接' }).click();
    const dialog = page.getByTestId('fetch-video-dialog');
    await dialog.locator('textarea').fill('没有链接的一段话');
    await dialog.locator('textarea').press('Control+Enter');
    await dialog.getByRole('alert').waitFor(WAIT);
    await dialog.locator('textarea').fill('7.94 复制打开抖音，看看【雨夜】 https://v.douyin.com/iAbCdEf/ 复制此链接');
    await dialog.getByRole('button', { name: '抓取并解析' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 60_000 });
    const videoMessage = page.getByTestId('user-bubble').filter({ hasText: '我上传了参考视频《抖音视频-iAbCdEf》。' });
    await videoMessage.waitFor(WAIT);
    assert.match(await videoMessage.textContent(), /\[参考视频素材id: [^\]]+\]/);
    await page.locator('[data-testid="ask-card"][data-kind="confirm"]').waitFor(WAIT);

    // A non-UTF-8 text file is refused with its name; an empty one is passed over.
    const gbk = Buffer.from([0xc4, 0xe3, 0xba, 0xc3, 0xa3, 0xac, 0xca, 0xc0, 0xbd, 0xe7]);
    await page.getByTestId('script-import-input').setInputFiles([{ name: '旧稿.txt', mimeType: 'text/plain', buffer: gbk }]);
    await page.getByRole('status').filter({ hasText: '「\u2068旧稿.txt\u2069」不是 UTF-8 编码的文本' }).waitFor();
    await page.getByTestId('script-import-input').setInputFiles([textFile('空白.txt', ' \n ')]);
    await page.getByRole('status').filter({ hasText: '已跳过空白文件：\u2068空白.txt\u2069' }).waitFor();
    assert.equal(await page.getByTestId('script-row').count(), 0);
  });
});

test('with the AI service switched off the box is closed, the library still works', TIMEOUT, async () => {
  const policy = { killSwitch: { ai: true, render: false, message: 'AI 服务维护中，预计 10 分钟恢复' } };
  await withApp({ policy }, async ({ page, site, screenshot }) => {
    await openPage(page, site, '/console');
    await page.waitForFunction(() => document.querySelector('[data-testid="composer-input"]')?.disabled, null, WAIT);
    assert.equal(await box(page).getAttribute('placeholder'), 'AI 服务维护中，预计 10 分钟恢复');
    await page.getByText('AI 服务临时停止中：文库（左侧）仍可导入、上传、编辑与导出文案，恢复后即可继续对话').waitFor();
    await page.getByTestId('script-import-input').setInputFiles([textFile('可导入.txt', '停服时也能导入文案。')]);
    await page.getByTestId('script-row').waitFor();
    await screenshot('console-ai-stopped');
  });
});
