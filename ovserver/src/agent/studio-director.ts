import crypto from 'node:crypto';
import { parseReferenceImages } from './conventions.js';
import { readAnswer } from './flow.js';
import { lastUserMessage, outputObject, toolCalls, type ChatRequest, type ToolCall } from './messages.js';
import type { AgentServices } from './services.js';
import type { ImageSaver } from './save.js';
import type { Turn } from './turn.js';

// The image studio's director: turns plain words into a prompt and a picture, and saves
// pictures to the library or as character cards when asked. Words that steer it:
//   "再出一张" another take of the last prompt;  "多出几张"/"批量" asks, then three takes;
//   "保存"/"存到素材库" saves the last picture;  "角色卡" asks for a name, then saves a card;
//   a very short or undecided request ("随便", "帮我选") asks for a style first;
//   "失败" makes the picture fail, to show the page's error card; "再试"/"重试" retries it.

export const LIBRARY_TYPE_LABELS: Record<string, string> = {
  character: '角色',
  outfit: '服装造型',
  scene: '场景',
  prop: '道具',
  style: '画面风格',
};

const TYPE_PROMPTS: Record<string, { suffix: string; size: { width: number; height: number } }> = {
  character: { suffix: '人物定妆照，正面半身，五官清晰，纯色背景', size: { width: 768, height: 1024 } },
  outfit: { suffix: '服装设计图，平铺或上身展示，干净背景', size: { width: 768, height: 1024 } },
  scene: { suffix: '场景背景图，画面无人或仅远景人影，电影感光影', size: { width: 1280, height: 720 } },
  prop: { suffix: '道具特写，单件主体，背景干净', size: { width: 1024, height: 1024 } },
  style: { suffix: '画风参照图，突出色调、光影与笔触', size: { width: 1024, height: 1024 } },
};

const STYLE_OPTIONS = [
  { value: '写实照片风', label: '写实照片', hint: '真实质感，像实拍' },
  { value: '国风动画风', label: '国风动画', hint: '线条干净，色彩柔和' },
  { value: '厚涂油画感', label: '厚涂油画', hint: '笔触明显，光影浓烈' },
  { value: '扁平插画风', label: '扁平插画', hint: '简洁色块，信息感强' },
];

const BATCH_COUNT = 3;

interface Ctx {
  turn: Turn;
  services: AgentServices;
  saver: ImageSaver;
  assetType: string;
}

export function libraryType(assetType: string | undefined): string {
  return assetType && assetType in TYPE_PROMPTS ? assetType : 'character';
}

/** The prompt the agent "writes": the user's words plus what the picture type needs. */
export function buildPrompt(words: string, assetType: string, refs: string[]): string {
  const base = words.replace(/\s+/g, ' ').replace(/[，。,.\s]+$/, '').trim();
  const refNote = refs.length ? `，参考图 ${refs.length} 张：保持主体特征与配色` : '';
  return `${base}，${TYPE_PROMPTS[libraryType(assetType)]!.suffix}${refNote}，高清细节`;
}

/** A short name for a prompt: its first clause without spaces, at most 12 characters. */
export function defaultAssetName(prompt: string): string {
  const first = prompt.trim().split(/[，,。;；]/)[0] ?? '';
  return Array.from(first.replace(/\s/g, '')).slice(0, 12).join('') || '生成图片';
}

function lastImage(calls: ToolCall[]): { imagePath: string; prompt: string } | null {
  for (let i = calls.length - 1; i >= 0; i--) {
    const call = calls[i]!;
    if (call.name !== 'generate_image') continue;
    const out = outputObject(call);
    if (out && typeof out.imagePath === 'string' && out.imagePath) {
      return { imagePath: out.imagePath, prompt: typeof out.prompt === 'string' ? out.prompt : String(call.input.prompt ?? '') };
    }
  }
  return null;
}

/** The prompt of the latest picture asked for, whether or not it came out. */
function lastAttempt(calls: ToolCall[]): string {
  const call = [...calls].reverse().find((x) => x.name === 'generate_image');
  return call && typeof call.input.prompt === 'string' ? call.input.prompt : '';
}

/** The words of the last user message before a given message index. */
function userWordsBefore(request: ChatRequest, messageIndex: number): string {
  for (let i = messageIndex - 1; i >= 0; i--) {
    const m = request.messages[i]!;
    if (m.role === 'user') return parseReferenceImages(lastUserMessage([m]).text).body;
  }
  return '';
}

function refsBefore(request: ChatRequest, messageIndex: number): string[] {
  for (let i = messageIndex - 1; i >= 0; i--) {
    const m = request.messages[i]!;
    if (m.role === 'user') return parseReferenceImages(lastUserMessage([m]).text).refs;
  }
  return [];
}

export async function runStudioDirector(
  turn: Turn,
  request: ChatRequest,
  services: AgentServices,
  saver: ImageSaver,
): Promise<void> {
  const c: Ctx = { turn, services, saver, assetType: libraryType(request.assetType) };
  const last = request.messages[request.messages.length - 1];
  if (!last) return;
  const calls = toolCalls(request.messages);
  if (last.role === 'user') {
    const { text } = lastUserMessage(request.messages);
    const { body, refs } = parseReferenceImages(text);
    if (!body && !refs.length) return;
    await answerWords(c, calls, body, refs);
    return;
  }
  await continueAfterAnswer(c, request, calls);
}

async function answerWords(c: Ctx, calls: ToolCall[], body: string, refs: string[]): Promise<void> {
  const { turn } = c;
  const previous = lastImage(calls);
  if (body.includes('角色卡')) {
    if (!previous) {
      await turn.say('还没有出过图。先描述一下这个角色，出图满意后再存成角色卡。');
      return;
    }
    await turn.say('好的，存成角色卡前确认一下名字和外貌描述。');
    await turn.ask({
      stage: 'card',
      type: 'form',
      question: '角色卡信息',
      fields: [
        { key: 'name', label: '角色名', placeholder: '分镜里用的称呼，如：张老汉' },
        { key: 'appearance', label: '外貌描述', defaultValue: previous.prompt.slice(0, 200) },
      ],
    });
    return;
  }
  if (/保存|存到素材库|存入素材库|入库/.test(body)) {
    if (!previous) {
      await turn.say('还没有可保存的图片。先说说想要什么样的图吧。');
      return;
    }
    await saveToLibrary(c, previous.imagePath, defaultAssetName(previous.prompt));
    return;
  }
  const attempt = lastAttempt(calls);
  if (/再试|重试/.test(body) && attempt) {
    await turn.say('好，用同一个提示词再试一次。');
    const made = await generate(c, attempt, 1);
    await closeAfterImages(c, made);
    return;
  }
  if (body.includes('再出一张') && previous) {
    await turn.say('好，主体与画风保持一致，再出一张。');
    const made = await generate(c, previous.prompt, 1);
    await closeAfterImages(c, made);
    return;
  }
  if (/多出几张|批量|出几张/.test(body)) {
    await turn.ask({
      stage: 'batch',
      type: 'confirm',
      question: `一次出 ${BATCH_COUNT} 张（约 ¥${(0.0075 * BATCH_COUNT).toFixed(4)}），继续吗？`,
      confirmLabel: `出 ${BATCH_COUNT} 张`,
    });
    return;
  }
  if ((body.replace(/\s/g, '').length < 4 && !refs.length) || /随便|帮我选|不知道/.test(body)) {
    await turn.say('先定个画风，我再按它写提示词。');
    await turn.ask({ stage: 'style', type: 'choice', question: '想要哪种画风？', options: STYLE_OPTIONS, multi: false });
    return;
  }
  const prompt = buildPrompt(body || '参考图中的主体', c.assetType, refs);
  await turn.say(`提示词写好了：${prompt}\n马上出图。`);
  const made = await generate(c, prompt, 1, refs);
  await closeAfterImages(c, made);
}

async function continueAfterAnswer(c: Ctx, request: ChatRequest, calls: ToolCall[]): Promise<void> {
  const { turn } = c;
  const ask = [...calls].reverse().find((call) => call.name === 'ask_user');
  const answer = ask && ask.state === 'output-available' ? readAnswer(ask.output) : null;
  const stage = ask && typeof ask.input.stage === 'string' ? ask.input.stage : '';
  if (!ask || !answer || answer.type === 'skipped' || ask.messageIndex !== request.messages.length - 1) {
    await turn.say('还需要调整什么，直接告诉我。');
    return;
  }
  const answeredAfter = calls.slice(calls.indexOf(ask) + 1).length > 0;
  if (answeredAfter) {
    await turn.say('还需要调整什么，直接告诉我。');
    return;
  }
  if (stage === 'style' && answer.type === 'choice') {
    const words = userWordsBefore(request, ask.messageIndex);
    const style = answer.selected[0] ?? '写实照片风';
    const subject = words.replace(/随便|帮我选|不知道/g, '').trim() || LIBRARY_TYPE_LABELS[c.assetType]!;
    const prompt = buildPrompt(`${subject}，${style}`, c.assetType, refsBefore(request, ask.messageIndex));
    await turn.say(`就用「${answer.labels[0] ?? style}」。提示词：${prompt}`);
    const made = await generate(c, prompt, 1);
    await closeAfterImages(c, made);
    return;
  }
  if (stage === 'batch' && answer.type === 'confirm') {
    if (!answer.confirmed) {
      await turn.say('好的，那就一张一张来。');
      return;
    }
    const previous = lastImage(calls);
    const words = userWordsBefore(request, ask.messageIndex).replace(/多出几张|批量|出几张/g, '').trim();
    const prompt = previous?.prompt ?? buildPrompt(words || LIBRARY_TYPE_LABELS[c.assetType]!, c.assetType, []);
    await turn.say(`好，同一个提示词连出 ${BATCH_COUNT} 张，挑最满意的保存。`);
    const made = await generate(c, prompt, BATCH_COUNT);
    await closeAfterImages(c, made);
    return;
  }
  if (stage === 'card' && answer.type === 'form') {
    const previous = lastImage(calls);
    const name = (answer.values.name ?? '').trim();
    if (!previous || !name) {
      await turn.say('没有拿到角色名，存卡先暂停。补上名字后再说「存为角色卡」就行。');
      return;
    }
    const appearance = (answer.values.appearance ?? '').trim() || previous.prompt.slice(0, 200);
    const saved = await turn.tool('save_character_card', { imagePath: previous.imagePath, name, appearance }, () => {
      const r = c.saver.saveCharacter({ imagePath: previous.imagePath, name, appearance });
      return { name: r.card.name, cardId: r.card.id, existed: r.existed, images: r.card.images.length };
    });
    turn.newStep();
    await turn.say(
      saved.ok
        ? saved.output.existed
          ? `「${saved.output.name}」已有角色卡，这张定妆照已并入（共 ${saved.output.images} 张）。`
          : `已存为角色卡「${saved.output.name}」，分镜里用到这个角色时会自动带上定妆照。`
        : `存卡没成功：${saved.error}`,
    );
    return;
  }
  await turn.say('收到。还需要调整什么，直接告诉我。');
}

/** Makes `count` pictures of one prompt; returns how many came out. */
async function generate(c: Ctx, prompt: string, count: number, refs: string[] = []): Promise<number> {
  const { turn, services } = c;
  const spec = TYPE_PROMPTS[c.assetType]!;
  let made = 0;
  for (let i = 0; i < count; i++) {
    const input: Record<string, unknown> = { prompt, assetType: c.assetType };
    if (refs.length) input.referencePaths = refs;
    const result = await turn.tool('generate_image', input, async () => {
      await turn.pause(300);
      if (prompt.includes('失败')) throw new Error('出图失败：生图服务超时（模拟），可以让我重试');
      const id = crypto.randomUUID().slice(0, 8);
      const day = new Date().toISOString().slice(0, 10).replace(/-/g, '');
      const rel = `studio/${day}/${c.assetType}-${id}.png`;
      const imagePath = await services.renderImage(defaultAssetName(prompt), rel, spec.size);
      return { imagePath, name: defaultAssetName(prompt), prompt, assetType: c.assetType };
    });
    if (result.ok) made++;
  }
  return made;
}

async function closeAfterImages(c: Ctx, made: number): Promise<void> {
  c.turn.newStep();
  if (made === 0) {
    await c.turn.say('这次没出成图。可以直接说「再试一次」，或者换个描述重新出。');
    return;
  }
  const action = c.assetType === 'character' ? '「存为角色卡」' : '「保存到素材库」';
  await c.turn.say(`出好了！满意的话点图片下方的${action}；不满意就直接说要改哪里，或者点「再出一张」。`);
}

async function saveToLibrary(c: Ctx, imagePath: string, name: string): Promise<void> {
  const { turn } = c;
  const saved = await turn.tool('save_asset', { imagePath, assetType: c.assetType, name }, () => {
    const r = c.saver.saveAsset({ imagePath, assetType: c.assetType, name });
    return { name: r.asset.name, assetId: r.asset.id, existed: r.existed };
  });
  turn.newStep();
  const label = LIBRARY_TYPE_LABELS[c.assetType]!;
  await turn.say(
    saved.ok
      ? saved.output.existed
        ? `素材库已有「${saved.output.name}」，已复用未重复登记。`
        : `已存入「${label}」，名字叫「${saved.output.name}」。`
      : `保存没成功：${saved.error}`,
  );
}
