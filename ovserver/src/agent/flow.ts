import { parseReferenceVideo, parseScriptMessage, displayName } from './conventions.js';
import { isObject, messageText, outputObject, toolCalls, type ToolCall, type UiMessage } from './messages.js';
import { guessTitle, splitSentences } from './script.js';

// The console director keeps no state of its own: everything it knows about a production
// conversation is read back from the history the page posts. A "flow" runs from the latest
// analyze_script call (one per request the user starts) to a submitted batch.

/** The page's answer to an ask_user question, as the chat core stores it. */
export type AskAnswer =
  | { type: 'choice'; selected: string[]; labels: string[] }
  | { type: 'confirm'; confirmed: boolean }
  | { type: 'form'; values: Record<string, string> }
  | { type: 'cost_preview'; confirmed: boolean; config?: CostConfig }
  | { type: 'skipped' };

export interface CostConfig {
  aspectRatio: string;
  resolution: string;
  secondsPerTopic: number;
  realVideo: boolean;
  visualMode: string;
  topicCount: number;
}

export interface AskRecord {
  stage: string;
  toolCallId: string;
  /** Null while the question is open. */
  answer: AskAnswer | null;
}

export interface Source {
  title: string;
  text: string;
  /** Where the text came from: the user's script, a pasted text, or one the agent wrote. */
  origin: 'script' | 'pasted' | 'written';
}

export interface Flow {
  /** What the user asked for when the flow started. */
  request: string;
  source: Source | null;
  /** The reference video the flow is about, when it started from one. */
  videoAssetId: string;
  asks: AskRecord[];
  calls: ToolCall[];
  batchId: string;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export function readAnswer(output: unknown): AskAnswer | null {
  if (!isObject(output)) return null;
  switch (output.type) {
    case 'choice': {
      const selected = Array.isArray(output.selected) ? output.selected.map(String) : [];
      const labels = Array.isArray(output.labels) ? output.labels.map(String) : selected;
      return { type: 'choice', selected, labels };
    }
    case 'confirm':
      return { type: 'confirm', confirmed: output.confirmed === true };
    case 'form': {
      const values: Record<string, string> = {};
      if (isObject(output.values)) for (const [k, v] of Object.entries(output.values)) values[k] = str(v);
      return { type: 'form', values };
    }
    case 'cost_preview': {
      const answer: AskAnswer = { type: 'cost_preview', confirmed: output.confirmed === true };
      if (isObject(output.config)) {
        const c = output.config;
        answer.config = {
          aspectRatio: str(c.aspectRatio) || '9:16',
          resolution: str(c.resolution) || '1080p',
          secondsPerTopic: Number.isFinite(c.secondsPerTopic) ? Math.max(10, Number(c.secondsPerTopic)) : 30,
          realVideo: c.realVideo === true,
          visualMode: str(c.visualMode) || 'image_motion',
          topicCount: Number.isFinite(c.topicCount) ? Math.max(1, Number(c.topicCount)) : 1,
        };
      }
      return answer;
    }
    case 'skipped':
      return { type: 'skipped' };
    default:
      return null;
  }
}

/** A text counts as a pasted script when it is long and reads like several sentences. */
export function looksLikeScript(text: string): boolean {
  return text.replace(/\s/g, '').length >= 80 && splitSentences(text).length >= 3;
}

/** The script a user message carries, if any. */
export function scriptOf(text: string): Source | null {
  const attached = parseScriptMessage(text);
  if (attached && attached.scriptText) {
    return { title: displayName(attached.scriptName) || guessTitle(attached.scriptText), text: attached.scriptText, origin: 'script' };
  }
  if (looksLikeScript(text)) return { title: guessTitle(text), text, origin: 'pasted' };
  return null;
}

/** The user's own words of a message, without an attached script. */
export function requestOf(text: string): string {
  const attached = parseScriptMessage(text);
  return attached ? attached.request : text;
}

function askRecord(call: ToolCall): AskRecord {
  const answer = call.state === 'output-available' ? readAnswer(call.output) : null;
  // A question closed as an error counts as passed over.
  const closed = call.state === 'output-error' ? ({ type: 'skipped' } as const) : null;
  return { stage: str(call.input.stage), toolCallId: call.toolCallId, answer: answer ?? closed };
}

/** The flow the conversation is in, or null before the first analyze_script call. */
export function currentFlow(messages: UiMessage[]): Flow | null {
  const calls = toolCalls(messages);
  let start = -1;
  for (let i = calls.length - 1; i >= 0; i--) {
    if (calls[i]!.name === 'analyze_script') {
      start = i;
      break;
    }
  }
  if (start < 0) return null;
  const flowCalls = calls.slice(start);
  const first = flowCalls[0]!;

  // The user message that started the flow is the last one before its first call.
  let request = '';
  let source: Source | null = null;
  let videoAssetId = '';
  for (let i = first.messageIndex - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.role !== 'user') continue;
    const text = messageText(m);
    if (!request && !videoAssetId) {
      request = requestOf(text);
      videoAssetId = parseReferenceVideo(text)?.assetId ?? '';
    }
    // An earlier script of the conversation still counts when the new request brings none.
    source = scriptOf(text);
    if (source || videoAssetId) break;
  }

  let batchId = '';
  for (const call of flowCalls) {
    if (call.name === 'rewrite_source') {
      const out = outputObject(call);
      if (out && typeof out.script === 'string' && out.script) {
        source = { title: str(out.title) || guessTitle(out.script), text: out.script, origin: 'written' };
      }
    }
    if (call.name === 'submit_batch') {
      const out = outputObject(call);
      if (out && typeof out.batchId === 'string' && out.batchId) batchId = out.batchId;
    }
  }
  const asks = flowCalls.filter((c) => c.name === 'ask_user').map(askRecord);
  return { request, source, videoAssetId, asks, calls: flowCalls, batchId };
}

/** The latest answer given to a stage's question in this flow (skips and open questions excluded). */
export function answerOf(flow: Flow, stage: string): AskAnswer | null {
  for (let i = flow.asks.length - 1; i >= 0; i--) {
    const ask = flow.asks[i]!;
    if (ask.stage !== stage) continue;
    if (ask.answer && ask.answer.type !== 'skipped') return ask.answer;
  }
  return null;
}

/** The newest batch any submit_batch call of the conversation produced. */
export function latestBatchId(messages: UiMessage[]): string {
  const calls = toolCalls(messages);
  for (let i = calls.length - 1; i >= 0; i--) {
    const c = calls[i]!;
    if (c.name !== 'submit_batch') continue;
    const out = outputObject(c);
    if (out && typeof out.batchId === 'string' && out.batchId) return out.batchId;
  }
  return '';
}
