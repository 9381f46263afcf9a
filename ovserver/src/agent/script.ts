// Deterministic reading and writing of scripts for the scripted director: what a real model
// would say about a script, reduced to counting sentences, episodes and speakers.

import { planScript } from '../batches/planner.js';

export interface ScriptAnalysis {
  title: string;
  chars: number;
  episodes: number;
  clips: number;
  characters: string[];
  estimatedSeconds: number;
  hook: string;
}

// Voices that speak lines but are no one on screen.
const NARRATORS = new Set(['旁白', '画外音', '字幕', '解说', '独白']);

/** Sentences of a text: split after end punctuation and at line breaks, blanks dropped. */
export function splitSentences(text: string): string[] {
  return text
    .split(/(?<=[。！？!?…])|\n+/)
    .map((s) => s.trim())
    .filter((s) => s.length > 0 && !/^[-=#*\s]+$/.test(s));
}

/** A short title: the first line without markdown marks, its first clause, at most 12 characters. */
export function guessTitle(text: string): string {
  const first = text
    .split('\n')
    .map((l) => l.replace(/^#+\s*/, '').trim())
    .find((l) => l.length > 0);
  if (!first) return '未命名视频';
  const clause = first.split(/[，,。！？!?：:；;]/)[0]!.trim() || first;
  return clause.length > 12 ? clause.slice(0, 12) : clause;
}

/** What the planner will make of the script, so the numbers match the batch that follows. */
export function analyzeScript(text: string, title?: string): ScriptAnalysis {
  const name = title || guessTitle(text);
  const episodes = planScript(text, name);
  const shots = episodes.flatMap((e) => e.shots);
  const characters: string[] = [];
  for (const shot of shots) {
    for (const c of shot.characterNames) if (!NARRATORS.has(c) && !characters.includes(c)) characters.push(c);
  }
  return {
    title: name,
    chars: text.replace(/\s/g, '').length,
    episodes: episodes.length,
    clips: shots.length,
    characters,
    estimatedSeconds: Math.max(1, Math.round(shots.reduce((sum, s) => sum + s.durationMs, 0) / 1000)),
    hook: shots[0]?.text ?? '',
  };
}

/** A narration script written from a bare topic. */
export function writeScriptForTopic(topic: string): string {
  const t = topic.trim() || '这个话题';
  return [
    `你知道吗？关于${t}，九成的人都理解错了。`,
    `先说结论：${t}真正的关键，不在表面，而在细节。`,
    `第一，看清它从哪里来，为什么会成为今天的样子。`,
    `第二，抓住最容易被忽略的那一步，效果立刻不一样。`,
    `第三，避开最常见的误区，少走一大段弯路。`,
    `记住这三点，下次再遇到${t}，你就是最懂的那个人。`,
    `关注我，下期继续聊。`,
  ].join('\n');
}

/** A re-creation script that keeps a reference video's rhythm: hook, turn, payoff. */
export function writeRecreationScript(videoName: string): string {
  const n = videoName.trim() || '参考视频';
  return [
    `开场三秒抛出反差：所有人都以为结局已定，其实才刚开始。`,
    `第一段沿用《${n}》的快节奏铺垫，三句话交代人物和处境。`,
    `中段制造冲突，主角被逼到墙角，观众的情绪被拉满。`,
    `反转来了：主角早有准备，一句话扭转局面。`,
    `高潮用特写收紧节奏，把爽点放大。`,
    `结尾留一个钩子，引导观众追下一集。`,
  ].join('\n');
}

/** Deterministic pick from a list, keyed by any text. */
export function pickBy<T>(key: string, list: readonly T[]): T {
  let h = 0;
  for (const ch of key) h = (h * 31 + ch.codePointAt(0)!) >>> 0;
  return list[h % list.length]!;
}
