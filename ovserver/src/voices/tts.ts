import fs from 'node:fs';
import type { AppContext } from '../context.js';
import { badRequest, notFound } from '../http/envelope.js';
import { renderVoiceWav } from '../media/render.js';
import { workspaceAbs } from '../paths.js';
import { killSwitchMessage } from '../policy.js';
import { DEFAULT_TTS_MODEL, getSettings } from '../settings/service.js';

// Text-to-speech models and narrator voices of the simulated cloud service.

interface TtsVoice {
  voiceId: string;
  name: string;
  gender: string;
  traits: string;
  bestFor: string;
}

interface TtsModelDef {
  id: string;
  label: string;
  note: string;
  billing: 'per_1k_chars' | 'per_call';
  instructions: boolean;
  dialects: { id: string; label: string }[];
  voices: TtsVoice[];
  migrationNote?: string;
}

const DIALECTS = [
  { id: 'mandarin', label: '普通话' },
  { id: 'cantonese', label: '粤语' },
  { id: 'sichuanese', label: '四川话' },
  { id: 'dongbei', label: '东北话' },
];

export const TTS_MODELS: TtsModelDef[] = [
  {
    id: DEFAULT_TTS_MODEL,
    label: '标准配音',
    note: '稳定清晰，适合解说与旁白',
    billing: 'per_1k_chars',
    instructions: false,
    dialects: [],
    voices: [
      { voiceId: 'std-xiaoyun', name: '晓云', gender: '女', traits: '温柔、清亮', bestFor: '情感旁白、生活解说' },
      { voiceId: 'std-haoran', name: '浩然', gender: '男', traits: '沉稳、有磁性', bestFor: '纪实解说、知识科普' },
      { voiceId: 'std-tongtong', name: '童童', gender: '女', traits: '活泼、童声', bestFor: '儿童故事、轻松短剧' },
    ],
  },
  {
    id: 'ov-tts-expressive',
    label: '情感配音',
    note: '情绪饱满，可模仿口音',
    billing: 'per_call',
    instructions: true,
    dialects: DIALECTS,
    voices: [
      { voiceId: 'exp-ruoxi', name: '若曦', gender: '女', traits: '细腻、有感染力', bestFor: '古风短剧、情感独白' },
      { voiceId: 'exp-junjie', name: '俊杰', gender: '男', traits: '热血、爽朗', bestFor: '逆袭爽剧、高燃解说' },
      { voiceId: 'exp-laoli', name: '老李', gender: '男', traits: '幽默、接地气', bestFor: '搞笑段子、市井故事' },
    ],
  },
];

export function listTtsModels() {
  return TTS_MODELS.map(({ id, label, note, billing }) => ({ id, label, note, billing }));
}

function samplePath(model: string, voiceId: string, dialect: string): string {
  const safe = (s: string) => s.replace(/[^A-Za-z0-9_-]/g, '_');
  return `tts-samples/${safe(model)}/${safe(voiceId)}${dialect ? '-' + safe(dialect) : ''}.wav`;
}

function findModel(ctx: AppContext, model: string | undefined): TtsModelDef {
  const id = model || getSettings(ctx).tts.model || DEFAULT_TTS_MODEL;
  const def = TTS_MODELS.find((m) => m.id === id);
  if (!def) throw notFound(`配音模型「${id}」`);
  return def;
}

export function voiceList(ctx: AppContext, model: string | undefined) {
  const def = findModel(ctx, model);
  return {
    model: def.id,
    modelLabel: def.label,
    billing: def.billing,
    voices: def.voices.map((v) => {
      const rel = samplePath(def.id, v.voiceId, def.instructions ? 'mandarin' : '');
      return fs.existsSync(workspaceAbs(ctx.config, rel)) ? { ...v, sample: { path: rel } } : { ...v };
    }),
    dialects: def.dialects,
    instructions: def.instructions,
    ...(def.migrationNote ? { migrationNote: def.migrationNote } : {}),
  };
}

/** A sample line of a voice; made once and served from the workspace afterwards. */
export async function voiceSample(ctx: AppContext, body: { voiceId: string; model?: string; dialect?: string | null }) {
  const def = findModel(ctx, body.model);
  const voice = def.voices.find((v) => v.voiceId === body.voiceId);
  if (!voice) throw notFound(`音色「${body.voiceId}」`);
  let dialect = '';
  if (def.instructions) {
    dialect = body.dialect || 'mandarin';
    if (!def.dialects.some((d) => d.id === dialect)) throw badRequest(`不支持的口音：${dialect}`);
  }
  const rel = samplePath(def.id, voice.voiceId, dialect);
  if (fs.existsSync(workspaceAbs(ctx.config, rel))) return { file: { path: rel }, cached: true };
  const off = killSwitchMessage(ctx, 'ai');
  if (off) return { file: { path: '' }, cached: false, error: off };
  await renderVoiceWav(ctx, `${voice.name}${dialect}`, rel, 1500);
  return { file: { path: rel }, cached: false };
}
