// Pure rules of the console page.
import type { ChatMessage } from './types';
import { isPlainObject, partsOf } from './types';
import type { ScriptFile } from './scriptLibrary';

/** First message of a script's conversation: the user's words, then the whole script. */
export function appendScriptText(script: Pick<ScriptFile, 'name' | 'content'>, message: string): string {
  return `${message}\n\n---\n文案《${script.name}》全文如下：\n${script.content}`;
}

/** The batch of the latest answer that submitted one; within an answer the first completed call wins. */
export function latestSubmittedBatchId(messages: ChatMessage[]): string | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i];
    if (message.role !== 'assistant') continue;
    for (const part of partsOf(message)) {
      if (part.type !== 'tool-submit_batch' || part.state !== 'output-available') continue;
      const output = part.output;
      if (isPlainObject(output) && typeof output.batchId === 'string' && output.batchId !== '') return output.batchId;
    }
  }
  return null;
}

const two = (n: number) => String(n).padStart(2, '0');

export function formatArchiveTime(ms: number, now: Date = new Date()): string {
  const d = new Date(ms);
  const time = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const today = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  return today ? `今天 ${time}` : `${d.getMonth() + 1}月${d.getDate()}日 ${time}`;
}

export function referenceVideoMessage(asset: { id: string; name: string }): string {
  return [
    `我上传了参考视频《${asset.name}》。`,
    `[参考视频素材id: ${asset.id}]`,
    '请先解析学习它的内容（风格/节奏/爆点），再给我二创方案；先别直接投产。',
  ].join('\n');
}

export function uploadFailedMessage(fileName: string, error: string): string {
  return `参考视频《${fileName}》上传失败：${error}。请帮我看看怎么办。`;
}

/** The upload name: the file name without its last extension. */
export function baseNameOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

/** Script ids whose conversation streams, from the streaming-scope snapshot. */
export function streamingScriptIds(snapshot: string): Set<string> {
  const ids = new Set<string>();
  for (const scope of snapshot.split('|')) {
    if (!scope.startsWith('console:')) continue;
    const id = scope.slice('console:'.length);
    if (id && id !== 'free') ids.add(id);
  }
  return ids;
}

export interface ConsoleTemplate {
  key: 'commerce' | 'explainer' | 'drama' | 'recreate';
  name: string;
  description: string;
  prompt: string;
}

export const CONSOLE_TEMPLATES: ConsoleTemplate[] = [
  {
    key: 'commerce',
    name: '口播带货',
    description: '9:16 · 30 秒 · 单主角',
    prompt: '做一个 30 秒的竖屏口播带货视频（9:16、1080p），单主角出镜。先给我分镜方案和估价，我确认后再投产。',
  },
  {
    key: 'explainer',
    name: '知识解说',
    description: '9:16 · 60 秒 · 图文解说',
    prompt: '做一个 60 秒的竖屏知识解说视频（9:16、1080p），用图文分镜+旁白解说。先给我分镜方案和估价。',
  },
  {
    key: 'drama',
    name: '剧情短片',
    description: '16:9 · 60 秒 · 多角色',
    prompt: '做一个 60 秒的横屏剧情短片（16:9、1080p），需要多角色对话。先给我分镜方案和估价，我确认后再投产。',
  },
  {
    key: 'recreate',
    name: '参考二创',
    description: '9:16 · 30 秒 · 学爆款',
    prompt: '我要做一个 30 秒的竖屏二创视频（9:16、1080p），需要先上传参考视频学习它的节奏和风格。',
  },
];

export const CONSOLE_SUGGESTIONS = [
  '我想把一段文案做成短视频',
  '帮我把这篇口播稿拆成分镜并估价',
  '做一个 1 分钟的竖屏知识解说视频',
];

export function scriptSuggestion(displayName: string): string {
  return `把《${displayName}》做成视频，先诊断再跟我确认配置和估价`;
}
