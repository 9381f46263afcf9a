import assert from 'node:assert/strict';
import { test } from 'node:test';
import { resolutionSize } from '../src/agent/console-director.ts';
import { parseReferenceImages, parseReferenceVideo, parseScriptMessage, parseUploadFailure } from '../src/agent/conventions.ts';
import { defaultAssetName } from '../src/agent/studio-director.ts';
import { Turn } from '../src/agent/turn.ts';
import { extractLink, nameForLink } from '../src/agent/videofetch.ts';

// The message shapes the page builds, read back as the agent reads them, and the rules of a turn.

test('console messages: attached script, reference video, failed upload', () => {
  const script = parseScriptMessage('帮我诊断\n\n---\n文案《《夜》》全文如下：\n第一句。\n\n第二句。');
  assert.deepEqual(script, { request: '帮我诊断', scriptName: '《夜》', scriptText: '第一句。\n\n第二句。' });
  assert.equal(parseScriptMessage('---\n文案《a》全文如下：\nx'), null);

  const video = '我上传了参考视频《爆款 01》。\n[参考视频素材id: asset_1a2b]\n请先解析学习它的内容（风格/节奏/爆点），再给我二创方案；先别直接投产。';
  assert.deepEqual(parseReferenceVideo(video), { assetId: 'asset_1a2b', name: '爆款 01' });
  assert.equal(parseReferenceVideo('[参考视频素材id: ]'), null);

  assert.deepEqual(parseUploadFailure('参考视频《a.mp4》上传失败：文件过大。请帮我看看怎么办。'), { fileName: 'a.mp4', reason: '文件过大' });
});

test('studio reference marker: first match only, pieces trimmed, empty ones dropped', () => {
  const cases: [string, { body: string; refs: string[] }][] = [
    ['老汉\n\n[参考图: a.png | b/c.png]', { body: '老汉', refs: ['a.png', 'b/c.png'] }],
    ['[参考图: | x.png ||] 小狗 [参考图: y.png]', { body: '小狗 [参考图: y.png]', refs: ['x.png'] }],
    ['没有参考图', { body: '没有参考图', refs: [] }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseReferenceImages(text), expected, text);
});

test('names and sizes the agent derives', () => {
  const names: [string, string][] = [
    ['旧街道，黄昏，雨后', '旧街道'],
    ['一二三四五六七八九十一二三四五六七八九十', '一二三四五六七八九十一二'],
    ['  ', '生成图片'],
  ];
  for (const [prompt, name] of names) assert.equal(defaultAssetName(prompt), name, prompt);

  assert.deepEqual(resolutionSize('1080p', '9:16'), { width: 1080, height: 1920 });
  assert.deepEqual(resolutionSize('480p', '16:9'), { width: 854, height: 480 });
  assert.deepEqual(resolutionSize('768p', '1:1'), { width: 768, height: 768 });

  const link = extractLink('3.02 复制打开抖音，看看【作品】 https://v.douyin.com/AbC-12/ 复制此链接');
  assert.equal(link?.href, 'https://v.douyin.com/AbC-12/');
  assert.equal(nameForLink(link!), '抖音视频-AbC-12');
  assert.equal(extractLink('看这个：http://example.com/v1）后面还有字')?.href, 'http://example.com/v1');
  assert.equal(extractLink('file:///etc/passwd'), null);
});

test('a turn never ends on finished back-end tool calls, and nothing follows an open question', async () => {
  const start = () => {
    const chunks: { type: string }[] = [];
    const turn = new Turn({
      write: (c) => chunks.push(c),
      signal: new AbortController().signal,
      speed: 1000,
      newId: (p) => `${p}_1`,
    });
    turn.begin('m1');
    return { turn, chunks };
  };

  const bare = start();
  await bare.turn.tool('query_voices', {}, () => ({ name: '音源库' }));
  bare.turn.endStep();
  assert.throws(() => bare.turn.finish(), /without tool calls/);

  const closed = start();
  const failed = await closed.turn.tool('query_assets', {}, () => {
    throw new Error('素材库不可用');
  });
  assert.deepEqual(failed, { ok: false, error: '素材库不可用' });
  closed.turn.newStep();
  await closed.turn.say('查询失败了，稍后再试。');
  closed.turn.finish();
  assert.deepEqual(
    closed.chunks.map((c) => c.type),
    ['start', 'start-step', 'tool-input-start', 'tool-input-available', 'tool-output-error', 'finish-step',
      'start-step', 'text-start', 'text-delta', 'text-delta', 'text-end', 'finish-step', 'finish'],
  );

  const asking = start();
  await asking.turn.ask({ stage: 's', type: 'confirm', question: '继续吗？' });
  await assert.rejects(asking.turn.say('还有一句'), /open ask_user/);
  asking.turn.finish();
  assert.equal(asking.chunks.at(-1)?.type, 'finish');
});
