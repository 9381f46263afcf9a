import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TestChat, pageWouldFollowUp } from './agent-client.ts';
import { startServer, type TestServer } from './helpers/server.ts';

// The image studio's agent and its save endpoint.

function studio(s: TestServer, assetType: string): TestChat {
  return new TestChat({ base: s.url, token: s.token, path: '/api/agent/image-chat', id: 'image-studio#0', body: { assetType } });
}

function pngSize(file: string): { width: number; height: number } {
  const b = fs.readFileSync(file);
  assert.equal(b.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: b.readUInt32BE(16), height: b.readUInt32BE(20) };
}

type Out = Record<string, any>;

describe('image studio', () => {
  let s: TestServer;
  before(async () => {
    s = await startServer();
  });
  after(() => s.stop());

  test('words and reference images become a real picture; the agent saves it once, then reuses it', async () => {
    const chat = studio(s, 'scene');
    await chat.say('山区县城临街小卖部，傍晚暖光\n\n[参考图: refs/a.png | refs/b.png]');
    assert.equal(pageWouldFollowUp(chat.messages), false);
    const gen = chat.tools('generate_image')[0]!;
    assert.equal(gen.state, 'output-available');
    assert.deepEqual(gen.input.referencePaths, ['refs/a.png', 'refs/b.png']);
    assert.match(String(gen.input.prompt), /^山区县城临街小卖部/);
    const out = gen.output as Out;
    const size = pngSize(path.join(s.workspace, out.imagePath));
    assert.ok(size.width > size.height, 'a scene is landscape');
    assert.equal(out.name, '山区县城临街小卖部');

    await chat.say('保存到素材库');
    await chat.say('再保存一次');
    const saves = chat.tools('save_asset').map((t) => t.output as Out);
    assert.deepEqual(
      saves.map((o) => o.existed),
      [false, true],
    );
    assert.equal(saves[0]!.assetId, saves[1]!.assetId);
    const scenes = await s.api('GET', '/api/assets?type=scene&pageSize=200');
    assert.equal(scenes.body!.data.items.filter((a: Out) => a.id === saves[0]!.assetId).length, 1);
  });

  test('questions of the studio: style choice, batch confirm, character card form', async () => {
    const chat = studio(s, 'character');
    await chat.say('随便');
    const style = chat.openQuestion();
    assert.deepEqual([style.input.type, style.input.multi], ['choice', false]);
    await chat.answer(style.toolCallId, { type: 'choice', selected: ['国风动画风'], labels: ['国风动画'] });
    assert.match(String(chat.tools('generate_image')[0]!.input.prompt), /国风动画风/);

    await chat.say('多出几张看看');
    const batch = chat.openQuestion();
    assert.equal(batch.input.type, 'confirm');
    await chat.answer(batch.toolCallId, { type: 'confirm', confirmed: true });
    assert.equal(chat.tools('generate_image').filter((t) => t.state === 'output-available').length, 4);

    await chat.say('存为角色卡');
    const form = chat.openQuestion();
    assert.equal(form.input.type, 'form');
    await chat.answer(form.toolCallId, { type: 'form', values: { name: '二丫', appearance: '十岁女孩，羊角辫' } });
    const saved = chat.tools('save_character_card')[0]!;
    assert.equal(saved.state, 'output-available', saved.errorText);
    const cards = await s.api('GET', '/api/character-cards');
    const card = cards.body!.data.find((c: Out) => c.name === '二丫');
    assert.equal(card.appearance, '十岁女孩，羊角辫');
    assert.equal(card.images.length, 1);
    assert.equal(pageWouldFollowUp(chat.messages), false);
  });

  test('a picture that fails shows as a failed call and the turn says so', async () => {
    const chat = studio(s, 'prop');
    await chat.say('一把会失败的剑');
    const gen = chat.tools('generate_image')[0]!;
    assert.equal(gen.state, 'output-error');
    assert.match(gen.errorText ?? '', /出图失败/);
    assert.match(chat.text(), /没出成/);
  });

  test('save endpoint: assets and cards are reused on a second save; bad input is refused', async () => {
    const chat = studio(s, 'character');
    await chat.say('25 岁女侠客，高马尾红衣');
    await chat.say('再出一张');
    const [first, second] = chat.tools('generate_image').map((t) => (t.output as Out).imagePath as string);

    const save = (body: object) => s.api('POST', '/api/agent/image-chat/save', body);
    const a1 = await save({ kind: 'asset', imagePath: first, assetType: 'style', name: '红衣参照' });
    const a2 = await save({ kind: 'asset', imagePath: first, assetType: 'style', name: '别的名字' });
    assert.deepEqual([a1.body!.data.existed, a2.body!.data.existed], [false, true]);
    assert.equal(a2.body!.data.asset.name, '红衣参照');

    const c1 = await save({ kind: 'character', imagePath: first, name: '红衣', appearance: '高马尾红衣' });
    const c2 = await save({ kind: 'character', imagePath: first, name: '红衣', appearance: '高马尾红衣' });
    const c3 = await save({ kind: 'character', imagePath: second, name: '红衣', appearance: '高马尾红衣' });
    assert.deepEqual(
      [c1, c2, c3].map((r) => [r.body!.data.existed, r.body!.data.card.images.length]),
      [[false, 1], [true, 1], [true, 2]],
    );

    fs.writeFileSync(path.join(s.workspace, 'note.txt'), 'x');
    const refused: object[] = [
      { kind: 'asset', imagePath: '../outside.png', assetType: 'scene', name: 'x' },
      { kind: 'asset', imagePath: '/etc/passwd', assetType: 'scene', name: 'x' },
      { kind: 'asset', imagePath: 'note.txt', assetType: 'scene', name: 'x' },
      { kind: 'asset', imagePath: 'missing.png', assetType: 'scene', name: 'x' },
      { kind: 'asset', imagePath: first, assetType: 'video', name: 'x' },
      { kind: 'asset', imagePath: first, assetType: 'scene', name: '  ' },
      { kind: 'character', imagePath: first, name: '', appearance: '' },
      { kind: 'other', imagePath: first },
    ];
    for (const body of refused) {
      const r = await save(body);
      assert.notEqual(r.body?.code, 0, JSON.stringify(body));
      assert.ok(r.body?.message, JSON.stringify(body));
    }
  });
});
