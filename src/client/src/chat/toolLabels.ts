export const TOOL_LABELS: Record<string, string> = {
  analyze_script: '分析文案',
  rewrite_source: 'AI 编写口播稿',
  query_characters: '查询角色库',
  query_voices: '查询音源库',
  query_assets: '检索素材库',
  query_recipes: '查询形态配方',
  estimate_cost: '成本预估',
  create_batch: '创建批次',
  submit_batch: '提交规划',
  get_batch_status: '查询批次进度',
  generate_image: '生成图片',
  save_asset: '保存到素材库',
  save_character_card: '存为角色卡',
};

export const ASK_USER_TOOL = 'ask_user';

export function toolNameOf(partType: string): string {
  return partType.startsWith('tool-') ? partType.slice(5) : partType;
}

export function toolLabel(name: string): string {
  return Object.prototype.hasOwnProperty.call(TOOL_LABELS, name) ? TOOL_LABELS[name] : name;
}
