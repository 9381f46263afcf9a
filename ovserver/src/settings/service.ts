import type { AppContext } from '../context.js';
import { kvGet, kvSet } from '../db.js';
import { badRequest } from '../http/envelope.js';
import type { AppSettings, Recipe } from '../types.js';
import { isRecord } from '../util.js';

const KEY = 'settings';

export const DEFAULT_TTS_MODEL = 'ov-tts-standard';

function defaults(): AppSettings {
  return {
    recipes: [],
    prompts: {},
    tts: { model: DEFAULT_TTS_MODEL, defaultVoiceId: '', provider: 'openai_compatible', enabled: false },
  };
}

export function getSettings(ctx: AppContext): AppSettings {
  const stored = kvGet<Partial<AppSettings>>(ctx.db, KEY, {});
  const base = defaults();
  return {
    recipes: Array.isArray(stored.recipes) ? stored.recipes : base.recipes,
    prompts: isRecord(stored.prompts) ? (stored.prompts as Record<string, string>) : base.prompts,
    tts: { ...base.tts, ...(isRecord(stored.tts) ? stored.tts : {}) },
  };
}

function checkRecipe(r: unknown): Recipe {
  if (!isRecord(r) || typeof r.id !== 'string' || !r.id.trim() || typeof r.name !== 'string') {
    throw badRequest('形态配方需要 id 和名称');
  }
  return { ...(r as unknown as Recipe), builtin: false, clipFields: Array.isArray(r.clipFields) ? (r.clipFields as Recipe['clipFields']) : [] };
}

/** Changes only the keys the patch carries, also inside `prompts` and `tts`. */
export function putSettings(
  ctx: AppContext,
  patch: { recipes?: Record<string, unknown>[]; prompts?: Record<string, unknown>; tts?: Record<string, unknown> },
): AppSettings {
  const current = getSettings(ctx);
  if (patch.recipes !== undefined) current.recipes = patch.recipes.map(checkRecipe);
  if (patch.prompts !== undefined) {
    for (const [k, v] of Object.entries(patch.prompts)) {
      if (typeof v !== 'string') throw badRequest(`提示词「${k}」必须是文字`);
      if (v === '') delete current.prompts[k];
      else current.prompts[k] = v;
    }
  }
  if (patch.tts !== undefined) {
    const t = patch.tts;
    for (const k of ['model', 'defaultVoiceId', 'provider'] as const) {
      if (t[k] !== undefined) {
        if (typeof t[k] !== 'string') throw badRequest(`tts.${k} 必须是文字`);
        current.tts[k] = t[k] as string;
      }
    }
    if (t.enabled !== undefined) current.tts.enabled = t.enabled === true;
  }
  kvSet(ctx.db, KEY, current);
  return current;
}

export interface PromptModule {
  key: string;
  label: string;
  description: string;
  variables: { key: string; desc: string }[];
}

/** The back end's AI steps, in production order. */
export const PROMPT_MODULES: PromptModule[] = [
  {
    key: 'script_analysis',
    label: '文案分析',
    description: '读懂用户文案，提炼主题、人物与爆点。',
    variables: [
      { key: 'script', desc: '用户提供的文案全文' },
      { key: 'memory', desc: '智能体记忆摘要' },
    ],
  },
  {
    key: 'episode_planning',
    label: '分集规划',
    description: '把文案拆成分集，给每集起标题并分配剧情。',
    variables: [
      { key: 'script', desc: '文案全文' },
      { key: 'episodeCount', desc: '计划集数' },
    ],
  },
  {
    key: 'storyboard',
    label: '分镜脚本',
    description: '为一集生成分镜：每镜台词、时长、运镜和节拍。',
    variables: [
      { key: 'episode', desc: '本集剧情' },
      { key: 'style', desc: '画面风格' },
      { key: 'recipe', desc: '形态配方说明' },
    ],
  },
  {
    key: 'keyframe_prompt',
    label: '关键帧提示词',
    description: '把一镜的画面描述写成生图提示词。',
    variables: [
      { key: 'shot', desc: '本镜文案与画面描述' },
      { key: 'characters', desc: '出场角色外貌' },
      { key: 'style', desc: '画面风格' },
    ],
  },
  {
    key: 'motion_prompt',
    label: '运镜提示词',
    description: '为图生视频写运动与镜头语言。',
    variables: [
      { key: 'shot', desc: '本镜文案' },
      { key: 'motion', desc: '运镜方式' },
    ],
  },
  {
    key: 'qc_review',
    label: '质检复核',
    description: '复核质检结果，决定接受、重出或升级人工。',
    variables: [
      { key: 'metrics', desc: '实测指标' },
      { key: 'violations', desc: '违规列表' },
    ],
  },
];
