import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { io as ioClient } from 'socket.io-client';
import { TestChat, pageWouldFollowUp, type ToolPartView } from './agent-client.ts';
import { startServer, waitFor, type TestServer } from './helpers/server.ts';

// The console's production director, driven the way the page drives it: the AI SDK's chat
// class posts, reads the stream, and follows up after each answer.

const SCRIPT = [
  '张老汉：我这辈子就守着这片地。',
  '儿子：爸，城里的房子我都买好了。',
  '张老汉：地里的麦子谁来收？',
  '旁白：那一夜，老汉坐在田埂上抽了一整夜的烟。',
  '儿子：爸，我留下来陪你。',
].join('\n');

// Two shots keep the production at the end of the full conversation quick.
const SHORT_SCRIPT = ['张老汉：地里的麦子谁来收？', '旁白：那一夜，老汉坐在田埂上抽了一整夜的烟。'].join('\n');

const withScript = (request: string, name: string, script: string) =>
  `${request}\n\n---\n文案《${name}》全文如下：\n${script}`;

const COST_CONFIG = { aspectRatio: '16:9', resolution: '768p', secondsPerTopic: 40, realVideo: false, visualMode: 'image_motion', topicCount: 1 };

function consoleChat(s: TestServer): TestChat {
  return new TestChat({ base: s.url, token: s.token, path: '/api/agent/chat' });
}

/** Every answer must stop on an open question or on a step without tool calls. */
function assertTurnClosed(chat: TestChat): void {
  assert.equal(pageWouldFollowUp(chat.messages), false, `the page would post again:\n${chat.transcript()}`);
  assert.equal(chat.status, 'ready', `chat status ${chat.status}: ${chat.error?.message}`);
}

function stageOf(q: ToolPartView): string {
  return String(q.input.stage);
}

describe('console director', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer();
  });
  after(() => s.stop());

  test('a script conversation asks every kind of question and ends in a batch that plans and produces an episode', async () => {
    const socket = ioClient(s.url, { path: '/ws', auth: { token: s.token }, transports: ['websocket'], reconnection: false });
    const events: string[] = [];
    socket.onAny((name: string) => events.push(name));
    await new Promise<void>((resolve, reject) => {
      socket.once('connect', resolve);
      socket.once('connect_error', reject);
    });
    after(() => socket.close());
    const chat = consoleChat(s);
    await chat.say(withScript('把《回乡》做成视频，先诊断再跟我确认配置和估价', '回乡.txt', SHORT_SCRIPT));
    assertTurnClosed(chat);
    const analysis = chat.tools('analyze_script')[0]!;
    assert.equal(analysis.state, 'output-available');
    assert.match(String((analysis.output as { name: string }).name), /《回乡》· 1 集 · 2 个分镜/);

    let q = chat.openQuestion();
    assert.deepEqual([stageOf(q), q.input.type, q.input.multi], ['recipe', 'choice', false]);
    await chat.answer(q.toolCallId, { type: 'choice', selected: ['dialogue'], labels: ['多角色剧情短剧'] });
    assertTurnClosed(chat);

    q = chat.openQuestion();
    assert.deepEqual([stageOf(q), q.input.type, q.input.multi], ['prep', 'choice', true]);
    for (const tool of ['query_characters', 'query_voices', 'query_assets', 'query_recipes']) {
      assert.equal(chat.tools(tool)[0]?.state, 'output-available', tool);
    }
    await chat.answer(q.toolCallId, { type: 'choice', selected: ['tts', 'character'], labels: ['旁白配音', '角色定妆'] });

    q = chat.openQuestion();
    assert.deepEqual([stageOf(q), q.input.type], ['brief', 'form']);
    const fields = q.input.fields as { key: string; defaultValue?: string }[];
    assert.equal(fields.find((f) => f.key === 'name')?.defaultValue, '回乡');
    await chat.answer(q.toolCallId, { type: 'form', values: { name: '回乡·第一季', style: '写实电影感', audience: '' } });

    q = chat.openQuestion();
    assert.deepEqual([stageOf(q), q.input.type], ['cost', 'cost_preview']);
    const estimate = q.input.estimate as Record<string, unknown>;
    for (const key of ['clips', 'peakTotalCNY', 'idleTotalCNY']) assert.equal(typeof estimate[key], 'number', key);
    assert.equal(chat.tools('estimate_cost')[0]?.state, 'output-available');
    await chat.answer(q.toolCallId, { type: 'cost_preview', confirmed: true, config: COST_CONFIG });
    assertTurnClosed(chat);

    // One assistant message, continued by every follow-up; five requests in all.
    assert.equal(chat.messages.filter((m) => m.role === 'assistant').length, 1);
    const assistantId = chat.lastAssistant().id;
    assert.deepEqual(
      chat.requests.map((r) => [r.body.trigger, r.body.messageId]),
      [['submit-message', undefined], ...Array(4).fill(['submit-message', assistantId])],
    );

    const submitted = chat.tools('submit_batch')[0]!;
    assert.equal(submitted.state, 'output-available');
    const batchId = (submitted.output as { batchId: string }).batchId;
    assert.ok(batchId);
    assert.equal(chat.tools('create_batch')[0]?.state, 'output-available');

    const batch = await waitFor(async () => {
      const r = await s.api('GET', `/api/batches/${batchId}`);
      return r.body?.data?.status === 'ready' ? r.body.data : null;
    }, 'the batch to be planned');
    assert.equal(batch.name, '回乡·第一季');
    assert.equal(batch.defaults.aspectRatio, '16:9');
    assert.deepEqual(batch.defaults.resolution, { width: 1366, height: 768 });
    assert.equal(batch.defaults.style, '写实电影感');
    assert.equal(batch.defaults.enableTts, true);
    const clipTexts = batch.jobs.flatMap((j: { clips: { text: string }[] }) => j.clips.map((c) => c.text));
    assert.deepEqual(clipTexts, SHORT_SCRIPT.split('\n').map((l) => l.replace(/^[^：]+：/, '')));

    assert.ok(events.includes('batch:updated'), events.join());

    // Production takes the planned batch on to an episode with real media.
    await s.api('POST', `/api/batches/${batchId}/start`, {});
    await waitFor(async () => (await s.api('GET', `/api/batches/${batchId}`)).body?.data?.status === 'succeeded', 'production', 60_000);
    const outputs = (await s.api('GET', '/api/batches/outputs')).body!.data as { batchId: string; output: { path: string } }[];
    const episode = outputs.find((o) => o.batchId === batchId)!;
    const video = await fetch(`${s.url}/api/media?path=${encodeURIComponent(episode.output.path)}&mk=${s.mediaKey}`);
    assert.equal(video.status, 200);
    assert.ok((await video.arrayBuffer()).byteLength > 1000);
    assert.ok(events.includes('job:updated') && events.includes('clip:updated'), events.join());

    // After the batch: a status question calls get_batch_status and closes with text.
    await chat.say('进度怎么样了？');
    assertTurnClosed(chat);
    const status = chat.tools('get_batch_status')[0]!;
    assert.equal((status.output as { batchId: string }).batchId, batchId);
  });

  test('a bare topic: the script is written on "yes"; a "no" closes the turn with a word', async () => {
    const yes = consoleChat(s);
    await yes.say('做一个 60 秒的竖屏知识解说视频');
    let q = yes.openQuestion();
    assert.deepEqual([stageOf(q), q.input.type, q.input.confirmLabel], ['write_script', 'confirm', '帮我写']);
    await yes.answer(q.toolCallId, { type: 'confirm', confirmed: true });
    const written = yes.tools('rewrite_source')[0]!;
    assert.ok(String((written.output as { script: string }).script).length > 40);
    q = yes.openQuestion();
    assert.equal(stageOf(q), 'recipe');

    const no = consoleChat(s);
    await no.say('做一个 60 秒的竖屏知识解说视频');
    await no.answer(no.openQuestion().toolCallId, { type: 'confirm', confirmed: false });
    assertTurnClosed(no);
    assert.equal(no.tools('ask_user').filter((t) => t.state === 'input-available').length, 0);
    assert.match(no.text(), /粘贴/);
    assert.equal(no.requests.length, 2);
  });

  test('a question passed over, a declined price and an interrupted tool call are taken in stride', async () => {
    const chat = consoleChat(s);
    await chat.say(withScript('快速做成视频', '回乡.txt', SCRIPT));
    const first = chat.openQuestion();
    assert.equal(stageOf(first), 'recipe');

    // The user writes instead of answering: the page marks the question skipped; it comes again.
    await chat.say('先等等，我想想');
    assert.deepEqual(chat.tools('ask_user')[0]?.output, { type: 'skipped' });
    const again = chat.openQuestion();
    assert.equal(stageOf(again), 'recipe');
    await chat.answer(again.toolCallId, { type: 'choice', selected: ['explainer'], labels: ['图文解说'] });

    // "快速" skips preparation and brief: straight to the price, which is declined.
    const cost = chat.openQuestion();
    assert.equal(stageOf(cost), 'cost');
    await chat.answer(cost.toolCallId, { type: 'cost_preview', confirmed: false, config: COST_CONFIG });
    assertTurnClosed(chat);
    assert.equal(chat.tools('create_batch').length, 0);

    // A history with a tool call the page closed as interrupted is accepted.
    const last = chat.lastAssistant();
    chat.messages = [
      ...chat.messages.slice(0, -1),
      {
        ...last,
        parts: [
          ...last.parts,
          { type: 'step-start' },
          { type: 'tool-create_batch', toolCallId: 'call_cut', state: 'output-error', input: { name: 'x' }, errorText: '工具执行被中断，未产生结果' },
        ] as typeof last.parts,
      },
    ];
    await chat.say('改成横屏再算一下');
    assertTurnClosed(chat);
    const repriced = chat.openQuestion();
    assert.equal(stageOf(repriced), 'cost');
    await chat.answer(repriced.toolCallId, { type: 'cost_preview', confirmed: true });
    assert.equal(chat.tools('submit_batch')[0]?.state, 'output-available');
  });

  test('a reference video is looked up, re-created as a plan and confirmed first', async () => {
    const fetched = await s.api('POST', '/api/videofetch', { url: '7.94 复制打开抖音，看看【演示】 https://v.douyin.com/iRNBho6u/ 1@2.com' });
    assert.equal(fetched.body?.code, 0, fetched.text);
    const asset = fetched.body!.data;
    assert.equal(asset.name, '抖音视频-iRNBho6u');

    const chat = consoleChat(s);
    await chat.say(
      `我上传了参考视频《${asset.name}》。\n[参考视频素材id: ${asset.id}]\n请先解析学习它的内容（风格/节奏/爆点），再给我二创方案；先别直接投产。`,
    );
    assertTurnClosed(chat);
    assert.equal((chat.tools('query_assets')[0]?.output as { assetId: string }).assetId, asset.id);
    assert.ok((chat.tools('rewrite_source')[0]?.output as { script: string }).script);
    const q = chat.openQuestion();
    assert.deepEqual([stageOf(q), q.input.type], ['recreate', 'confirm']);
    assert.equal(chat.tools('create_batch').length, 0);
    await chat.answer(q.toolCallId, { type: 'confirm', confirmed: true });
    assert.equal(stageOf(chat.openQuestion()), 'recipe');

    const missing = consoleChat(s);
    await missing.say('我上传了参考视频《x》。\n[参考视频素材id: asset_nope]\n请先解析学习它的内容（风格/节奏/爆点），再给我二创方案；先别直接投产。');
    assertTurnClosed(missing);
    assert.equal(missing.tools('query_assets')[0]?.state, 'output-error');
  });

  test('errors reach the chat as the page reads them', async () => {
    const cases: [string, RegExp][] = [
      ['模拟一下出错', /智能体服务出错了/],
      ['模拟网络中断', /terminated|network|fetch failed|socket|econnreset/i],
      ['给我一个空回复', /没有返回任何内容/],
      ['服务繁忙的时候呢', /^智能体服务繁忙，请稍后再试$/],
    ];
    for (const [text, expected] of cases) {
      const chat = consoleChat(s);
      await chat.say(text);
      assert.equal(chat.status, 'error', text);
      assert.match(chat.error?.message ?? '', expected, text);
    }

    // What was said before a dropped connection has all arrived: only the end is missing.
    const cut = consoleChat(s);
    await cut.say('模拟网络中断');
    assert.equal(cut.text(), '正在连接上游模型……');

    // With the AI kill switch on, the agent refuses with the switch's message.
    fs.writeFileSync(path.join(s.root, 'policy.json'), JSON.stringify({ killSwitch: { ai: true, message: 'AI 服务维护中' } }));
    try {
      const stopped = consoleChat(s);
      await stopped.say('做一个 30 秒的视频');
      assert.equal(stopped.error?.message, 'AI 服务维护中');
    } finally {
      fs.rmSync(path.join(s.root, 'policy.json'));
    }

    // Refusals before the stream are plain text, not an envelope.
    const bad = await fetch(`${s.url}/api/agent/chat`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-ov-token': s.token },
      body: JSON.stringify({ id: 'x', messages: 'nope' }),
    });
    assert.equal(bad.status, 400);
    assert.match(await bad.text(), /^请求格式不对/);
    const broken = await fetch(`${s.url}/api/agent/chat`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-ov-token': s.token },
      body: '{"messages": [',
    });
    assert.equal(broken.status, 400);
    assert.doesNotMatch(await broken.text(), /^\{/);
  });

  test('"重试本轮" (regenerate) answers the last user message again in a new message', async () => {
    const chat = consoleChat(s);
    await chat.say('做一个 60 秒的竖屏知识解说视频');
    const firstId = chat.lastAssistant().id;
    await chat.regenerate();
    assertTurnClosed(chat);
    assert.equal(chat.requests.at(-1)?.body.trigger, 'regenerate-message');
    assert.deepEqual(chat.messages.map((m) => m.role), ['user', 'assistant']);
    assert.notEqual(chat.lastAssistant().id, firstId);
    assert.equal(chat.openQuestion().input.stage, 'write_script');
  });

  test('the stream carries the protocol header, CORS for the page origin, and ends with [DONE]', async () => {
    const res = await fetch(`${s.url}/api/agent/chat`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-ov-token': s.token, origin: 'ovfw://localhost' },
      body: JSON.stringify({ id: 'console:free#0', trigger: 'submit-message', messages: [{ id: 'u1', role: 'user', parts: [{ type: 'text', text: '你好' }] }] }),
    });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('x-vercel-ai-ui-message-stream'), 'v1');
    assert.match(res.headers.get('content-type') ?? '', /^text\/event-stream/);
    assert.equal(res.headers.get('access-control-allow-origin'), 'ovfw://localhost');
    const body = await res.text();
    assert.match(body, /^data: \{"type":"start","messageId":"msg_/m);
    assert.match(body, /data: \[DONE\]\s*$/);
  });

  test('a client that leaves mid-stream breaks nothing', async () => {
    const abort = new AbortController();
    const res = await fetch(`${s.url}/api/agent/chat`, {
      method: 'POST',
      signal: abort.signal,
      headers: { 'content-type': 'application/json', 'x-ov-token': s.token },
      body: JSON.stringify({ id: 'c', trigger: 'submit-message', messages: [{ id: 'u', role: 'user', parts: [{ type: 'text', text: withScript('做成视频', 'a.txt', SCRIPT) }] }] }),
    });
    const reader = res.body!.getReader();
    await reader.read();
    abort.abort();
    await reader.read().catch(() => undefined);

    await waitFor(async () => s.output().includes('client left mid-stream'), 'the server to notice');
    const chat = consoleChat(s);
    await chat.say(withScript('做成视频', 'a.txt', SCRIPT));
    assertTurnClosed(chat);
    assert.equal(chat.openQuestion().input.stage, 'recipe');
  });
});

describe('agent JSON endpoints', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer();
  });
  after(() => s.stop());

  test('estimate-cost fills defaults, prices options and refuses bad values', async () => {
    const base = await s.api('POST', '/api/agent/estimate-cost', {});
    assert.equal(base.body?.code, 0);
    const richer = await s.api('POST', '/api/agent/estimate-cost', {
      topicCount: 1, secondsPerTopic: 60, visualMode: 'image_motion', resolution: '1080p', aspectRatio: '9:16', realVideoRatio: 0.2,
    });
    assert.ok(richer.body!.data.peakTotalCNY > base.body!.data.peakTotalCNY);
    assert.ok(richer.body!.data.videoSeconds > 0);
    for (const bad of [{ resolution: '4k' }, { secondsPerTopic: 'long' }, { aspectRatio: 3 }]) {
      const r = await s.api('POST', '/api/agent/estimate-cost', bad);
      assert.notEqual(r.body?.code, 0, JSON.stringify(bad));
      assert.ok(r.body?.message);
    }
  });

  test('videofetch needs a link in the pasted text', async () => {
    for (const url of ['', '没有链接的一段话', 'ftp://example.com/a.mp4', 'javascript:alert(1)']) {
      const r = await s.api('POST', '/api/videofetch', { url });
      assert.notEqual(r.body?.code, 0, url);
      assert.match(r.body?.message ?? '', /链接|粘贴/);
    }
    const ok = await s.api('POST', '/api/videofetch', { url: 'https://example.com/videos/clip-42?x=1' });
    assert.equal(ok.body?.code, 0);
    assert.equal(ok.body!.data.name, '链接视频-clip-42');
    const media = await fetch(`${s.url}/api/media?path=${encodeURIComponent(ok.body!.data.files[0].path)}&mk=${s.mediaKey}`);
    assert.equal(media.status, 200);
    assert.match(media.headers.get('content-type') ?? '', /video\/mp4/);
    const listed = await s.api('GET', '/api/assets?type=video&pageSize=200');
    assert.ok(listed.body!.data.items.some((a: { id: string }) => a.id === ok.body!.data.id));
  });
});
