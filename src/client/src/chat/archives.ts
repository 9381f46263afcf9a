import type { ChatArchive, ChatMessage } from './types';
import { isPlainObject } from './types';
import { messageText, sanitizeMessages } from './messageStore';
import { randomUuid, readJson, writeJson } from './safeStorage';

export const ARCHIVES_KEY = 'ov.agent.chatArchives.v1';
export const MAX_ARCHIVES = 60;
const TITLE_MAX = 30;

function readStored(): ChatArchive[] {
  const value = readJson(ARCHIVES_KEY);
  if (!Array.isArray(value)) return [];
  const out: ChatArchive[] = [];
  for (const raw of value) {
    if (!isPlainObject(raw) || typeof raw.id !== 'string') continue;
    out.push({
      id: raw.id,
      title: typeof raw.title === 'string' ? raw.title : '未命名对话',
      scope: typeof raw.scope === 'string' ? raw.scope : 'free',
      scopeLabel: typeof raw.scopeLabel === 'string' ? raw.scopeLabel : '',
      messages: sanitizeMessages(raw.messages),
      savedAt: typeof raw.savedAt === 'number' && Number.isFinite(raw.savedAt) ? raw.savedAt : 0,
    });
  }
  return out;
}

const newestFirst = (list: ChatArchive[]) => [...list].sort((a, b) => b.savedAt - a.savedAt);

export function listArchives(): ChatArchive[] {
  return newestFirst(readStored());
}

export interface ArchiveResult {
  /** The archives as stored now, newest first. */
  archives: ChatArchive[];
  /** False when storage refused the write: the conversation is not in the history. */
  stored: boolean;
}

/** Puts a conversation first in the history; an empty one is not archived (and counts as stored). */
export function saveArchive(entry: {
  title: string;
  scope: string;
  scopeLabel: string;
  messages: ChatMessage[];
}): ArchiveResult {
  const before = readStored();
  if (entry.messages.length === 0) return { archives: newestFirst(before), stored: true };
  const archive: ChatArchive = { ...entry, id: randomUuid(), savedAt: Date.now() };
  const list = [archive, ...before].slice(0, MAX_ARCHIVES);
  const stored = writeJson(ARCHIVES_KEY, list);
  return { archives: newestFirst(stored ? list : before), stored };
}

export function deleteArchive(id: string): ChatArchive[] {
  const list = readStored().filter((a) => a.id !== id);
  writeJson(ARCHIVES_KEY, list);
  return newestFirst(list);
}

export function archiveTitle(messages: ChatMessage[]): string {
  const firstUser = messages.find((m) => m.role === 'user');
  const text = firstUser ? messageText(firstUser) : '';
  const line = text
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .find((l) => l !== '');
  const title = (line ?? '').replace(/^#+\s*/, '');
  if (title === '') return '未命名对话';
  return title.length > TITLE_MAX ? `${title.slice(0, TITLE_MAX)}…` : title;
}
