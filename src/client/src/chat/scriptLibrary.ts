// The console's script library: text files kept in browser storage, each with its own conversation.
import { isPlainObject } from './types';
import { randomUuid, readJson, readRaw, removeKey, writeJson, writeRaw } from './safeStorage';

export interface ScriptFile {
  id: string;
  name: string;
  content: string;
  createdAt: number;
  updatedAt: number;
}

export const SCRIPTS_KEY = 'ov.agent.files.v1';
export const ACTIVE_SCRIPT_KEY = 'ov.agent.activeFile.v1';
export const CHAT_KEY_BASE = 'ov.agent.chat.v1';

export const SCRIPT_ACCEPT =
  '.txt,.md,.text,text/plain,text/markdown,.mp4,.webm,.mov,video/mp4,video/webm,video/quicktime';
export const VIDEO_ACCEPT = '.mp4,.webm,.mov,video/mp4,video/webm,video/quicktime';

export function isVideoFileName(name: string): boolean {
  return /\.(mp4|webm|mov)$/i.test(name);
}

export function scriptDisplayName(name: string): string {
  return name.replace(/\.(txt|md|text)$/i, '');
}

export function scriptChatKey(id: string | null | undefined): string {
  return id ? `${CHAT_KEY_BASE}.${id}` : CHAT_KEY_BASE;
}

const time = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function loadScripts(): ScriptFile[] {
  const value = readJson(SCRIPTS_KEY);
  if (!Array.isArray(value)) return [];
  const out: ScriptFile[] = [];
  for (const raw of value) {
    // entries of a foreign shape are dropped rather than crash the panel
    if (!isPlainObject(raw) || typeof raw.id !== 'string' || typeof raw.name !== 'string') continue;
    if (typeof raw.content !== 'string' || raw.content.trim() === '') continue;
    const createdAt = time(raw.createdAt, 0);
    out.push({ id: raw.id, name: raw.name, content: raw.content, createdAt, updatedAt: time(raw.updatedAt, createdAt) });
  }
  return out;
}

export function saveScripts(list: ScriptFile[]): void {
  writeJson(SCRIPTS_KEY, list);
}

/** Same name (case-sensitive) updates that script in place and keeps its id; a new name appends. */
export function importScripts(files: Array<{ name: string; content: string }>): ScriptFile[] {
  const list = loadScripts();
  const now = Date.now();
  for (const file of files) {
    const text = file.content.trim();
    if (text === '') continue;
    const existing = list.find((s) => s.name === file.name);
    if (existing) {
      existing.content = text;
      existing.updatedAt = now;
    } else {
      list.push({ id: randomUuid(), name: file.name, content: text, createdAt: now, updatedAt: now });
    }
  }
  saveScripts(list);
  return list;
}

export function deleteScript(id: string): ScriptFile[] {
  const list = loadScripts().filter((s) => s.id !== id);
  saveScripts(list);
  removeKey(scriptChatKey(id));
  if (readActiveScriptId() === id) removeKey(ACTIVE_SCRIPT_KEY);
  return list;
}

export function readActiveScriptId(): string | null {
  const id = readRaw(ACTIVE_SCRIPT_KEY);
  return id ? id : null;
}

export function writeActiveScriptId(id: string | null | undefined): void {
  if (id) writeRaw(ACTIVE_SCRIPT_KEY, id);
  else removeKey(ACTIVE_SCRIPT_KEY);
}
