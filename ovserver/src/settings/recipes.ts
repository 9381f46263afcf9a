import type { AppContext } from '../context.js';
import type { Recipe } from '../types.js';
import { getSettings } from './service.js';

const field = (f: Partial<Recipe['clipFields'][number]> & Pick<Recipe['clipFields'][number], 'key' | 'label' | 'type'>) => ({
  hint: '',
  span: 1,
  required: false,
  options: [],
  ...f,
});

export const BUILTIN_RECIPES: Recipe[] = [
  {
    id: 'explainer',
    name: '知识解说',
    description: '单主题知识/解说类：钩子开场，逻辑递进，画面以场景空镜为主，不需要固定人物。',
    builtin: true,
    assetKinds: ['scene', 'prop', 'style'],
    clipFields: [],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'image_motion' }, { step: 'assemble' }],
    voicePolicy: 'native',
    clipDurationRange: [2500, 8000],
    defaultVisualMode: 'image_motion',
    realVideoRatio: 0.2,
  },
  {
    id: 'monologue',
    name: '单主角自述',
    description: '一个人从头讲到尾：对着镜头讲述自己的经历，像跟街坊摆龙门阵。',
    builtin: true,
    assetKinds: ['character', 'outfit', 'scene', 'prop', 'style'],
    clipFields: [],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'i2v' }, { step: 'assemble' }],
    voicePolicy: 'native',
    clipDurationRange: [2500, 8000],
    defaultVisualMode: 'i2v',
    realVideoRatio: 1,
  },
  {
    id: 'dialogue',
    name: '对话短剧',
    description: '人物对白推进：一句一镜正反打，说话人交替，中间穿插反应镜，每人用自己的音色。',
    builtin: true,
    assetKinds: ['character', 'outfit', 'scene', 'prop', 'style'],
    clipFields: [
      field({
        key: 'speaker',
        label: '说话人',
        type: 'cast_ref',
        span: 1,
        hint: 'speaker：本镜说话的人名，逐字取自 assetNeeds.characters 的 name；反应镜填正在听的那个人',
      }),
      field({
        key: 'voiceSource',
        label: '音源',
        type: 'voice_source',
        span: 1,
        hint: '本镜音频来源：跟随角色音色 / 视频自带 / 指定音源库条目；留空=按说话人角色卡绑定的音源出片',
      }),
    ],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'i2v' }, { step: 'assemble' }],
    voicePolicy: 'per_speaker',
    clipDurationRange: [1500, 5000],
    defaultVisualMode: 'i2v',
    realVideoRatio: 1,
  },
];

/** Built-in recipes first, then those defined in the settings. */
export function allRecipes(ctx: AppContext): Recipe[] {
  return [...BUILTIN_RECIPES, ...getSettings(ctx).recipes.filter((r) => !BUILTIN_RECIPES.some((b) => b.id === r.id))];
}

export function getRecipe(ctx: AppContext, id: string): Recipe | undefined {
  return allRecipes(ctx).find((r) => r.id === id);
}
