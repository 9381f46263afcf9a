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
    name: '单主题解说',
    description: '围绕一个主题的解说短片：画面配解说旁白，节奏平稳。',
    builtin: true,
    assetKinds: ['scene', 'prop', 'style'],
    clipFields: [
      field({ key: 'keyPoint', label: '要点', type: 'text', hint: '这一镜要讲清的一个要点', span: 2 }),
      field({ key: 'onScreenText', label: '屏幕字幕', type: 'textarea', hint: '叠加在画面上的短字幕', span: 2 }),
    ],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'image_motion' }, { step: 'assemble' }],
    voicePolicy: 'native',
    clipDurationRange: [3000, 8000],
    defaultVisualMode: 'image_motion',
    realVideoRatio: 0,
  },
  {
    id: 'monologue',
    name: '独白口播',
    description: '一个角色面对镜头的独白或口播，情绪随节拍推进。',
    builtin: true,
    assetKinds: ['character', 'outfit', 'scene', 'style'],
    clipFields: [
      field({ key: 'speaker', label: '说话人', type: 'cast_ref', hint: '这一镜开口的角色', required: true }),
      field({ key: 'emotion', label: '情绪', type: 'enum', options: ['平静', '激动', '悲伤', '愤怒', '俏皮'] }),
      field({ key: 'voiceSource', label: '音色', type: 'voice_source', hint: '留空则跟随角色音色' }),
    ],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'i2v' }, { step: 'assemble' }],
    voicePolicy: 'per_speaker',
    clipDurationRange: [2000, 6000],
    defaultVisualMode: 'i2v',
    realVideoRatio: 0.2,
  },
  {
    id: 'dialogue',
    name: '多人对话',
    description: '两个及以上角色的对手戏，每镜指定说话人与音色。',
    builtin: true,
    assetKinds: ['character', 'outfit', 'scene', 'prop', 'style'],
    clipFields: [
      field({ key: 'speaker', label: '说话人', type: 'cast_ref', hint: '这一镜开口的角色', required: true }),
      field({ key: 'voiceSource', label: '音色', type: 'voice_source', hint: '留空则跟随角色音色' }),
      field({ key: 'closeUp', label: '特写', type: 'boolean', hint: '给说话人特写镜头' }),
      field({ key: 'pauseMs', label: '停顿(毫秒)', type: 'number', hint: '台词后的停顿' }),
    ],
    pipeline: [{ step: 'image' }, { step: 'video', mode: 'i2v' }, { step: 'assemble' }],
    voicePolicy: 'per_speaker',
    clipDurationRange: [2000, 6000],
    defaultVisualMode: 'i2v',
    realVideoRatio: 0.2,
  },
];

/** Built-in recipes first, then those defined in the settings. */
export function allRecipes(ctx: AppContext): Recipe[] {
  return [...BUILTIN_RECIPES, ...getSettings(ctx).recipes.filter((r) => !BUILTIN_RECIPES.some((b) => b.id === r.id))];
}

export function getRecipe(ctx: AppContext, id: string): Recipe | undefined {
  return allRecipes(ctx).find((r) => r.id === id);
}
