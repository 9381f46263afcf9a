import { parseReferenceVideo, parseUploadFailure } from './conventions.js';
import {
  answerOf,
  currentFlow,
  latestBatchId,
  requestOf,
  scriptOf,
  type AskAnswer,
  type CostConfig,
  type Flow,
} from './flow.js';
import { lastUserMessage, type ChatRequest } from './messages.js';
import { analyzeScript, pickBy, writeRecreationScript, writeScriptForTopic } from './script.js';
import type { AgentServices, BatchSummary } from './services.js';
import type { Turn } from './turn.js';

// The production director of the console. A conversation walks through these stages, each
// ending on a question for the user; the page answers it and posts again, and the director
// reads from the history where it stands:
//   analysis → [write_script | recreate] → recipe → prep → brief → cost → batch submitted.
// A request containing "快速" skips prep and brief (defaults are used).

type Stage = 'write_script' | 'recreate' | 'recipe' | 'prep' | 'brief' | 'cost';

const RECIPE_OPTIONS = [
  { value: 'dialogue', label: '多角色剧情短剧', hint: '人物对白推动剧情，节拍：钩子→冲突→反转→高潮' },
  { value: 'monologue', label: '单人口播', hint: '一个主角出镜讲述，适合带货与观点输出' },
  { value: 'explainer', label: '图文解说', hint: '画面配旁白，适合知识科普与盘点' },
];

const PREP_OPTIONS = [
  { value: 'character', label: '角色定妆', hint: '为出场人物准备定妆照，保证每一镜长相一致' },
  { value: 'scene', label: '场景', hint: '主要场景的背景图' },
  { value: 'prop', label: '道具', hint: '关键道具特写' },
  { value: 'tts', label: '旁白配音', hint: '用 TTS 合成旁白与台词' },
];

const STYLE_BY_RECIPE: Record<string, string> = {
  dialogue: '写实电影感，暖色调',
  monologue: '明亮干净的口播风',
  explainer: '扁平插画，信息图风格',
};

const OPENERS = ['收到！', '好的，', '没问题，'];

interface Context {
  turn: Turn;
  services: AgentServices;
}

/** Width and height of the output for a resolution name and an aspect ratio. */
export function resolutionSize(resolution: string, aspectRatio: string): { width: number; height: number } {
  const short = resolution === '480p' ? 480 : resolution === '768p' ? 768 : 1080;
  const even = (n: number) => Math.round(n / 2) * 2;
  switch (aspectRatio) {
    case '16:9':
      return { width: even((short * 16) / 9), height: short };
    case '1:1':
      return { width: short, height: short };
    default:
      return { width: short, height: even((short * 16) / 9) };
  }
}

const yuan = (n: number) => `¥${n.toFixed(2)}`;

function isDeclined(answer: AskAnswer): boolean {
  return (answer.type === 'confirm' || answer.type === 'cost_preview') && !answer.confirmed;
}

function stagesOf(flow: Flow): Stage[] {
  const stages: Stage[] = [];
  if (flow.videoAssetId) stages.push('recreate');
  else if (!flow.source || flow.source.origin === 'written') stages.push('write_script');
  stages.push('recipe');
  if (!flow.request.includes('快速')) stages.push('prep', 'brief');
  stages.push('cost');
  return stages;
}

type Next =
  | { kind: 'ask'; stage: Stage; again: boolean }
  | { kind: 'open'; stage: Stage }
  | { kind: 'declined'; stage: Stage }
  | { kind: 'submit' }
  | { kind: 'done' };

/** Where the flow stands: the first stage whose latest question is unanswered or declined. */
export function nextStep(flow: Flow): Next {
  if (flow.batchId) return { kind: 'done' };
  for (const stage of stagesOf(flow)) {
    const asks = flow.asks.filter((a) => a.stage === stage);
    const last = asks[asks.length - 1];
    if (!last) return { kind: 'ask', stage, again: false };
    if (!last.answer) return { kind: 'open', stage };
    if (last.answer.type === 'skipped') return { kind: 'ask', stage, again: true };
    if (isDeclined(last.answer)) return { kind: 'declined', stage };
  }
  return { kind: 'submit' };
}

/** Runs one answer of the console director. */
export async function runConsoleDirector(turn: Turn, request: ChatRequest, services: AgentServices): Promise<void> {
  const c: Context = { turn, services };
  const { messages } = request;
  const last = messages[messages.length - 1];
  if (!last) return;

  if (last.role === 'user') {
    const { text } = lastUserMessage(messages);
    if (!text) return;
    await answerUserMessage(c, request, text);
    return;
  }

  // An automatic follow-up after the user answered a question.
  const flow = currentFlow(messages);
  if (!flow) {
    await turn.say('还需要我做什么？把文案贴过来，或者说说想做什么视频。');
    return;
  }
  await continueFlow(c, flow);
}

async function answerUserMessage(c: Context, request: ChatRequest, text: string): Promise<void> {
  const { turn } = c;
  const failure = parseUploadFailure(text);
  if (failure) {
    await turn.say(
      `参考视频《${failure.fileName}》没有传上来（${failure.reason}）。可以这样排查：\n` +
        '1. 确认文件是 mp4 / webm / mov，且能在本机正常播放；\n' +
        '2. 文件太大时先压缩到 500MB 以内；\n' +
        '3. 重新点输入框左侧的视频按钮上传，或用文案库的「链接」粘贴分享口令抓取。\n' +
        '传好后我会先解析它的风格和节奏，再给你二创方案。',
    );
    return;
  }

  const video = parseReferenceVideo(text);
  if (video) {
    await startVideoFlow(c, video.assetId, video.name);
    return;
  }

  const flow = currentFlow(request.messages);
  const hasScript = scriptOf(text) !== null;
  // Hints for requests that need material first, when no production is under way.
  const idle = !flow || nextStep(flow).kind === 'done';
  if (idle && !hasScript && /参考视频/.test(text)) {
    await turn.say(
      '好的，先把参考视频给我：点输入框左侧的视频按钮上传文件，或者在文案库点「链接」粘贴抖音分享口令。' +
        '我解析完它的风格、节奏和爆点，再给你二创方案。',
    );
    return;
  }
  if (idle && !hasScript && !earlierScript(request, text) && /文案|口播稿|稿子|剧本/.test(text)) {
    await turn.say('好的，把文案直接粘贴到输入框里（或者从左侧文案库导入后选中它），我马上开始诊断、拆分镜和估价。');
    return;
  }
  if (!flow && !hasScript && !isProductionRequest(text) && text.replace(/\s/g, '').length < 8) {
    await turn.say(
      '你好！我是 AI 导演。把文案粘贴过来，或者说说想做什么视频（比如「做一个 60 秒的竖屏知识解说视频」），' +
        '我来诊断内容、补齐配置、估出成本，你确认之后才投产。',
    );
    return;
  }
  if (!flow || hasScript || isProductionRequest(text)) {
    await startFlow(c, request, text);
    return;
  }

  // The user wrote instead of answering (or after the flow ended).
  const next = nextStep(flow);
  if (next.kind === 'done') {
    await afterSubmit(c, request, text);
    return;
  }
  if (next.kind !== 'submit' && next.stage === 'write_script') {
    // A typed "yes" to the offer writes the script; other words are a new topic.
    if (text.length <= 8 && /好|行|可以|写|嗯|是/.test(text) && !/不/.test(text)) await writeForTopic(c, flow);
    else await startFlow(c, request, text);
    return;
  }
  await turn.say(`好的，我记下了：「${clip(requestOf(text), 40)}」。`);
  const stage = next.kind === 'submit' ? 'cost' : next.stage;
  if (stage === 'recreate') await rewriteRecreation(c, flow, text);
  else await askStage(c, flow, stage, true);
}

/** The user's remarks on a re-creation plan: a new version that takes them in. */
async function rewriteRecreation(c: Context, flow: Flow, feedback: string): Promise<void> {
  const { turn } = c;
  const title = flow.source?.title ?? '参考视频二创';
  const script = `按你的意见调整：${clip(feedback, 40)}\n${writeRecreationScript(title)}`;
  await turn.tool('rewrite_source', { from: 'reference_video', assetId: flow.videoAssetId, feedback: clip(feedback, 200) }, () => ({
    name: `二创口播稿（修改版）· ${script.replace(/\s/g, '').length} 字`,
    title,
    script,
  }));
  turn.newStep();
  await turn.say(`改好了：\n${script}`);
  await askStage(c, { ...flow, source: { title, text: script, origin: 'written' } }, 'recreate', false);
}

const PRODUCTION_WORDS = ['做一个', '做一条', '做个', '帮我做', '想做', '拆成分镜', '做成', '生成一个', '来一个'];

function isProductionRequest(text: string): boolean {
  return PRODUCTION_WORDS.some((w) => text.includes(w));
}

function clip(text: string, max: number): string {
  const chars = Array.from(text.replace(/\s+/g, ' ').trim());
  return chars.length > max ? chars.slice(0, max).join('') + '…' : chars.join('');
}

async function startFlow(c: Context, request: ChatRequest, text: string): Promise<void> {
  const { turn } = c;
  const source = scriptOf(text) ?? earlierScript(request, text);
  const ask = requestOf(text);
  if (source) {
    await turn.say(`${pickBy(text, OPENERS)}我先通读一遍《${source.title}》，做个诊断。`);
    const analysis = analyzeScript(source.text, source.title);
    await turn.tool('analyze_script', { title: source.title, chars: analysis.chars }, () => ({
      ...analysis,
      name: `《${analysis.title}》· ${analysis.episodes} 集 · ${analysis.clips} 个分镜`,
    }));
    turn.newStep();
    const cast = analysis.characters.length ? `出场角色：${analysis.characters.join('、')}。` : '没有明确的对白角色，适合旁白解说。';
    await turn.say(
      `诊断完了：全文 ${analysis.chars} 字，按节奏能拆成 ${analysis.episodes} 集、${analysis.clips} 个分镜，成片约 ${analysis.estimatedSeconds} 秒。` +
        `${cast}开头「${clip(analysis.hook, 24)}」可以直接当钩子。`,
    );
    const flow = flowAfterAnalysis(ask, source);
    await askStage(c, flow, 'recipe', false);
    return;
  }

  // A bare topic: analyse the request, then offer to write the script.
  await turn.say(`${pickBy(text, OPENERS)}先理一下你的需求。`);
  await turn.tool('analyze_script', { request: clip(ask, 80) }, () => ({
    name: `需求：${clip(ask, 20)}`,
    hasScript: false,
    topic: topicOf(ask),
  }));
  turn.newStep();
  await turn.say('目前还没有文案。我可以按这个主题先写一版口播稿，你看过再决定；也可以直接把文案粘贴过来。');
  await askStage(c, flowAfterAnalysis(ask, null), 'write_script', false);
}

function earlierScript(request: ChatRequest, text: string) {
  // "把《X》做成视频" in a script conversation refers to the script of its first message.
  if (!isProductionRequest(text) && !text.includes('《')) return null;
  for (const m of request.messages) {
    if (m.role !== 'user') continue;
    const found = scriptOf(m.parts.filter((p) => p.type === 'text').map((p) => String(p.text ?? '')).join('\n'));
    if (found) return found;
  }
  return null;
}

/** The topic of a request: quoted title if any, else the text without the production words. */
function topicOf(text: string): string {
  const quoted = /《([^》]+)》/.exec(text);
  if (quoted) return quoted[1]!;
  let t = text;
  for (const w of PRODUCTION_WORDS) t = t.replace(w, '');
  return clip(t.replace(/[，。！？,.!?]+$/g, ''), 30) || '这个主题';
}

function flowAfterAnalysis(request: string, source: Flow['source']): Flow {
  return { request, source, videoAssetId: '', asks: [], calls: [], batchId: '' };
}

async function startVideoFlow(c: Context, assetId: string, name: string): Promise<void> {
  const { turn, services } = c;
  await turn.say(`收到参考视频${name ? `《${name}》` : ''}，我先把它从素材库里找出来。`);
  const found = await turn.tool('query_assets', { assetId, type: 'video' }, () => {
    const asset = services.asset(assetId);
    if (!asset) throw new Error(`素材库里找不到这个参考视频（id: ${assetId}），可能已被删除`);
    return { name: asset.name, assetId: asset.id, type: asset.type, files: asset.files };
  });
  if (!found.ok) {
    turn.newStep();
    await turn.say('没找到这个视频。请重新上传一次，或者用文案库的「链接」粘贴分享口令抓取。');
    return;
  }
  const title = found.output.name || name || '参考视频';
  await turn.tool('analyze_script', { assetId, kind: 'video' }, () => ({
    name: `《${title}》· 快节奏 · 3 秒一切 · 反转结构`,
    pace: '平均 3 秒一个镜头',
    structure: ['钩子', '冲突', '反转', '高潮', '收尾'],
    highlights: ['开场反差', '中段反转', '结尾留钩子'],
  }));
  const script = writeRecreationScript(title);
  await turn.tool('rewrite_source', { from: 'reference_video', assetId }, () => ({
    name: `二创口播稿 · ${script.replace(/\s/g, '').length} 字`,
    title: `${clip(title, 8)}二创`,
    script,
  }));
  turn.newStep();
  await turn.say(
    `解析完了：这条视频靠「开场反差 + 中段反转 + 结尾钩子」留人，平均 3 秒一个镜头。` +
      `我按同样的节奏写了一版二创口播稿（换了人物和情节，避免照搬）：\n${script}`,
  );
  const flow: Flow = {
    request: '',
    source: { title: `${clip(title, 8)}二创`, text: script, origin: 'written' },
    videoAssetId: assetId,
    asks: [],
    calls: [],
    batchId: '',
  };
  await askStage(c, flow, 'recreate', false);
}

/** Acts on the answers so far: the next question, a closing word after a "no", or the batch. */
async function continueFlow(c: Context, flow: Flow): Promise<void> {
  const { turn } = c;
  const next = nextStep(flow);
  switch (next.kind) {
    case 'open':
      await turn.say('上面的问题还在等你的回答，选好后我接着往下走。');
      return;
    case 'declined':
      await sayDeclined(c, next.stage);
      return;
    case 'done':
      await turn.say(`批次已经提交规划了，下方进度条会一直跟着它。想查进度直接问我「进度怎么样」。`);
      return;
    case 'submit':
      await submit(c, flow);
      return;
    case 'ask':
      await acknowledge(c, flow);
      if (next.stage === 'recipe' && needsScriptWritten(flow)) await writeForTopic(c, flow);
      else await askStage(c, flow, next.stage, next.again);
      return;
  }
}

/** The user accepted the offer to write a script, and it is not written yet. */
function needsScriptWritten(flow: Flow): boolean {
  const answer = answerOf(flow, 'write_script');
  if (flow.videoAssetId || !answer || answer.type !== 'confirm' || !answer.confirmed) return false;
  return !flow.calls.some((call) => call.name === 'rewrite_source' && call.state === 'output-available');
}

async function writeForTopic(c: Context, flow: Flow): Promise<void> {
  const { turn } = c;
  const topic = topicOf(flow.request);
  const script = writeScriptForTopic(topic);
  await turn.tool('rewrite_source', { topic }, () => ({
    name: `口播稿 · ${script.replace(/\s/g, '').length} 字`,
    title: clip(topic, 12),
    script,
  }));
  turn.newStep();
  await turn.say(`写好了，先看一眼：\n${script}`);
  const withScript: Flow = { ...flow, source: { title: clip(topic, 12), text: script, origin: 'written' } };
  await askStage(c, withScript, 'recipe', false);
}

/** A short reaction to the answer just given, so the follow-up does not start cold. */
async function acknowledge(c: Context, flow: Flow): Promise<void> {
  const lastAsk = flow.asks[flow.asks.length - 1];
  const answer = lastAsk?.answer;
  if (!answer) return;
  let line = '';
  if (answer.type === 'choice' && answer.labels.length) line = `好，选「${answer.labels.join('、')}」。`;
  else if (answer.type === 'confirm' && answer.confirmed) line = '好的，那就这么定。';
  else if (answer.type === 'form') line = '信息收到了。';
  if (line) await c.turn.say(line);
}

async function sayDeclined(c: Context, stage: Stage): Promise<void> {
  const { turn } = c;
  switch (stage) {
    case 'write_script':
      await turn.say('好的，那你把文案直接粘贴过来，或者从左侧文案库选一份，我马上开始拆解。');
      return;
    case 'recreate':
      await turn.say('好的，先不投产。说说你想怎么改这版二创方案（人物、情节、节奏都可以），我来重写。');
      return;
    case 'cost':
      await turn.say('好的，先不投产。画幅、清晰度、单集时长、真视频比例都可以再调，直接告诉我想改哪项，我重新估价。');
      return;
    default:
      await turn.say('好的，想调整哪里直接告诉我。');
  }
}

async function askStage(c: Context, flow: Flow, stage: Stage, again: boolean): Promise<void> {
  const { turn, services } = c;
  switch (stage) {
    case 'write_script':
      await turn.ask({
        stage,
        type: 'confirm',
        question: `要我按「${topicOf(flow.request)}」先写一版口播稿吗？`,
        confirmLabel: '帮我写',
      });
      return;
    case 'recreate':
      await turn.ask({ stage, type: 'confirm', question: '按这版二创方案继续配置吗？', confirmLabel: '就按这个来' });
      return;
    case 'recipe': {
      if (!again) {
        await turn.tool('query_recipes', {}, () => {
          const recipes = services.recipes();
          return { name: `${recipes.length} 个可用配方`, recipes };
        });
        turn.newStep();
      }
      await turn.say(again ? '我们接着定形态。' : '配方库里这三种最合适。');
      await turn.ask({ stage, type: 'choice', question: '这条视频想做成哪种形态？', options: RECIPE_OPTIONS, multi: false });
      return;
    }
    case 'prep': {
      if (!again) {
        await turn.tool('query_characters', {}, () => {
          const cards = services.characters();
          return { name: `角色库 ${cards.length} 张角色卡`, cards: cards.map((x) => ({ id: x.id, name: x.name })) };
        });
        await turn.tool('query_voices', {}, () => {
          const voices = services.voices();
          return { name: `音源库 ${voices.length} 个音源`, voices: voices.map((v) => ({ id: v.id, name: v.name })) };
        });
        await turn.tool('query_assets', { types: ['character', 'scene', 'prop'] }, () => {
          const counts = services.assetCounts();
          const total = Object.values(counts).reduce((a, b) => a + b, 0);
          return { name: `素材库 ${total} 个素材`, counts };
        });
        turn.newStep();
        await turn.say('角色库、音源库和素材库我都查过了，缺的部分规划后可以在「筹备·定妆」里一键补齐。');
      }
      await turn.ask({
        stage,
        type: 'choice',
        question: '开拍前要准备哪些素材？（可多选）',
        options: PREP_OPTIONS,
        multi: true,
      });
      return;
    }
    case 'brief': {
      const recipe = firstChoice(answerOf(flow, 'recipe')) || 'dialogue';
      await turn.ask({
        stage,
        type: 'form',
        question: '再确认一下任务信息',
        fields: [
          { key: 'name', label: '任务名称', placeholder: '显示在任务列表里', defaultValue: flow.source?.title ?? topicOf(flow.request) },
          { key: 'style', label: '画面风格', placeholder: '如：写实电影感、国风动画', defaultValue: STYLE_BY_RECIPE[recipe] ?? '' },
          { key: 'audience', label: '目标观众', placeholder: '如：25–40 岁女性（可不填）' },
        ],
      });
      return;
    }
    case 'cost': {
      const input = { topicCount: 1, secondsPerTopic: 30, visualMode: 'image_motion', resolution: '1080p', aspectRatio: '9:16', realVideoRatio: 0 };
      const estimated = await turn.tool('estimate_cost', input, () => {
        const estimate = services.estimate(input);
        return { ...estimate, name: `高峰 ${yuan(estimate.peakTotalCNY)} / 空闲 ${yuan(estimate.idleTotalCNY)}` };
      });
      turn.newStep();
      if (!estimated.ok) {
        await turn.say(`估价没算出来（${estimated.error}），稍后让我再试一次。`);
        return;
      }
      const { name: _name, ...estimate } = estimated.output;
      await turn.say(
        `按 9:16、1080p、每集 30 秒估了一下：高峰价 ${yuan(estimate.peakTotalCNY)}，空闲价 ${yuan(estimate.idleTotalCNY)}。` +
          '下面的卡片里可以改画幅、清晰度、时长和真视频比例，价格会实时重算；确认后我就创建批次并提交规划。',
      );
      await turn.ask({ stage, type: 'cost_preview', question: '确认配置和预算', estimate });
      return;
    }
  }
}

function firstChoice(answer: AskAnswer | null): string {
  return answer && answer.type === 'choice' ? (answer.selected[0] ?? '') : '';
}

function costConfig(flow: Flow): CostConfig {
  const answer = answerOf(flow, 'cost');
  const fallback: CostConfig = { aspectRatio: '9:16', resolution: '1080p', secondsPerTopic: 30, realVideo: false, visualMode: 'image_motion', topicCount: 1 };
  return answer && answer.type === 'cost_preview' && answer.config ? answer.config : fallback;
}

async function submit(c: Context, flow: Flow): Promise<void> {
  const { turn, services } = c;
  const recipeId = firstChoice(answerOf(flow, 'recipe')) || 'dialogue';
  const prep = answerOf(flow, 'prep');
  const brief = answerOf(flow, 'brief');
  const values = brief && brief.type === 'form' ? brief.values : {};
  const config = costConfig(flow);
  const source = flow.source;
  const name = (values.name ?? '').trim() || source?.title || topicOf(flow.request);
  const style = (values.style ?? '').trim() || STYLE_BY_RECIPE[recipeId] || '';
  const enableTts = prep && prep.type === 'choice' ? prep.selected.includes('tts') : true;
  const defaults = {
    mode: recipeId === 'dialogue' ? 'short_drama' : 'explainer',
    recipeId,
    style,
    visualMode: 'image_motion' as const,
    resolution: resolutionSize(config.resolution, config.aspectRatio),
    aspectRatio: config.aspectRatio,
    enableTts,
  };

  await turn.say('好，这就创建批次并提交规划。');
  const created = await turn.tool('create_batch', { name, ...defaults, realVideo: config.realVideo }, () => {
    const batch = services.createBatch({ name, topic: topicOf(flow.request) || name, scriptText: source?.text ?? '', defaults });
    return { batchId: batch.id, name: batch.name, status: batch.status };
  });
  if (!created.ok) {
    turn.newStep();
    await turn.say(`批次没建成：${created.error}。可以稍后让我再试一次。`);
    return;
  }
  const batchId = created.output.batchId;
  const submitted = await turn.tool('submit_batch', { batchId }, () => {
    const batch = services.submitBatch(batchId);
    return { batchId: batch.id, name: `已提交规划 · ${batch.name}`, status: batch.status };
  });
  turn.newStep();
  if (!submitted.ok) {
    await turn.say(`批次建好了，但提交规划失败：${submitted.error}。可以到任务列表里手动点「重新规划」。`);
    return;
  }
  await turn.say(
    `已提交规划！批次「${name}」正在拆分镜，下方进度条会实时跟进。` +
      '规划完成后点「前往筹备·定妆」，把角色和素材绑好就能开拍。',
  );
}

async function afterSubmit(c: Context, request: ChatRequest, text: string): Promise<void> {
  const { turn, services } = c;
  const batchId = latestBatchId(request.messages);
  if (batchId && /进度|状态|怎么样|好了吗|到哪/.test(text)) {
    const status = await turn.tool('get_batch_status', { batchId }, () => {
      const batch = services.batch(batchId);
      if (!batch) throw new Error('批次不存在或已被删除');
      return batchStatusOutput(batch);
    });
    turn.newStep();
    await turn.say(status.ok ? `批次「${status.output.batchName}」现在是「${status.output.statusLabel}」。${status.output.advice}` : `没查到：${status.error}。`);
    return;
  }
  await turn.say(
    '这个批次已经在规划了。想再做一条新视频，直接把文案贴过来或说「做一个……」；' + '想看进度就问我「进度怎么样」。',
  );
}

const STATUS_LABELS: Record<string, string> = {
  draft: '草稿',
  pending: '待规划',
  planning: '分镜生成中',
  ready: '待出片',
  running: '生产中',
  succeeded: '已完成',
  partial: '部分完成',
  paused: '已暂停',
  failed: '失败',
  cancelled: '已取消',
};

export function batchStatusOutput(batch: BatchSummary) {
  const label = STATUS_LABELS[batch.status] ?? batch.status;
  const total = batch.totalClips;
  const done = batch.succeededClips;
  const advice =
    batch.status === 'ready'
      ? '分镜已经拆好，去「筹备·定妆」绑定素材后就能开拍。'
      : batch.status === 'running'
        ? `已完成 ${done}/${total} 个分镜。`
        : batch.status === 'planning'
          ? '还在拆分镜，稍等片刻。'
          : '';
  return {
    batchId: batch.id,
    batchName: batch.name,
    status: batch.status,
    statusLabel: label,
    totalClips: total,
    succeededClips: done,
    jobs: batch.jobs,
    advice,
    name: `${label} · ${done}/${total} 个分镜`,
  };
}
