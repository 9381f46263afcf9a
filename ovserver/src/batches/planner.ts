import { CAMERA_MOVES, type ClipBeat } from '../types.js';

// Deterministic "storyboarding": episodes from 第N集 headings, shots from sentences,
// speakers from "名字：台词" lines, beats from each shot's place in its episode.

export interface PlannedShot {
  text: string;
  durationMs: number;
  motion: (typeof CAMERA_MOVES)[number];
  beat: ClipBeat;
  speaker: string;
  characterNames: string[];
}

export interface PlannedEpisode {
  title: string;
  topic: string;
  shots: PlannedShot[];
}

const EPISODE_HEADING = /^\s*第\s*([0-9一二三四五六七八九十百]+)\s*集[：:\s]*(.*)$/;
const SPEAKER_LINE = /^([\u4e00-\u9fa5A-Za-z0-9·]{1,8})[：:]\s*(.+)$/;
export const MAX_SHOTS_PER_EPISODE = 12;
const MAX_EPISODES = 20;

function splitSentences(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (!trimmed || /^-{3,}$/.test(trimmed) || /^文案《.*》全文如下[：:]?$/.test(trimmed)) continue;
    const speaker = SPEAKER_LINE.exec(trimmed);
    if (speaker) {
      // A line of dialogue stays one shot.
      out.push(trimmed);
      continue;
    }
    for (const s of trimmed.split(/(?<=[。！？!?；;])/)) {
      const t = s.trim();
      if (t) out.push(t);
    }
  }
  return out;
}

function beatFor(i: number, n: number): ClipBeat {
  if (i === 0) return 'hook';
  if (i === n - 1) return 'ending';
  const pos = i / Math.max(1, n - 1);
  if (pos < 0.45) return 'conflict';
  if (pos < 0.7) return 'reversal';
  return 'climax';
}

export function durationFor(text: string, range: [number, number] = [2000, 8000]): number {
  const ms = Math.round(text.length * 250);
  return Math.min(range[1], Math.max(range[0], ms));
}

function shotsOf(sentences: string[], range?: [number, number]): PlannedShot[] {
  const picked = sentences.slice(0, MAX_SHOTS_PER_EPISODE);
  return picked.map((sentence, i) => {
    const m = SPEAKER_LINE.exec(sentence);
    const speaker = m ? m[1]! : '';
    return {
      text: m ? m[2]!.trim() : sentence,
      durationMs: durationFor(sentence, range),
      motion: CAMERA_MOVES[i % CAMERA_MOVES.length]!,
      beat: beatFor(i, picked.length),
      speaker,
      characterNames: speaker ? [speaker] : [],
    };
  });
}

/** Splits a script into episodes and shots; an empty script falls back to the topic or name. */
export function planScript(script: string, fallback: string, range?: [number, number]): PlannedEpisode[] {
  const source = script.trim() || fallback.trim() || '未命名任务';
  const episodes: { title: string; lines: string[] }[] = [];
  let current: { title: string; lines: string[] } | null = null;
  for (const line of source.split(/\r?\n/)) {
    const h = EPISODE_HEADING.exec(line);
    if (h) {
      current = { title: `第${h[1]}集${h[2] ? ' ' + h[2].trim() : ''}`, lines: [] };
      episodes.push(current);
    } else {
      if (!current) {
        current = { title: '', lines: [] };
        episodes.push(current);
      }
      current.lines.push(line);
    }
  }
  const planned = episodes
    .map((e, i) => {
      const sentences = splitSentences(e.lines.join('\n'));
      return {
        title: e.title || (episodes.length > 1 ? `第${i + 1}集` : `第1集 ${fallback.trim() || '正片'}`.trim()),
        topic: (sentences[0] ?? fallback).slice(0, 40),
        shots: shotsOf(sentences, range),
      };
    })
    .filter((e) => e.shots.length > 0)
    .slice(0, MAX_EPISODES);
  if (planned.length === 0) {
    return [{ title: `第1集 ${fallback.trim()}`.trim(), topic: fallback.slice(0, 40), shots: shotsOf([source], range) }];
  }
  return planned;
}
