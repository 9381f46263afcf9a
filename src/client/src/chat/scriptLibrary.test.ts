import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ACTIVE_SCRIPT_KEY,
  SCRIPTS_KEY,
  deleteScript,
  importScripts,
  isVideoFileName,
  loadScripts,
  readActiveScriptId,
  scriptChatKey,
  scriptDisplayName,
  writeActiveScriptId,
} from './scriptLibrary';

beforeEach(() => localStorage.clear());

describe('importScripts', () => {
  it('updates a script of the same name in place and appends a new name', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1000);
    const [a] = importScripts([{ name: 'a.txt', content: '  旧的  ' }]);
    expect(a).toMatchObject({ name: 'a.txt', content: '旧的', createdAt: 1000, updatedAt: 1000 });
    vi.setSystemTime(2000);
    const list = importScripts([
      { name: 'a.txt', content: '新的' },
      { name: 'a.md', content: 'md' },
      { name: 'A.txt', content: 'case differs' },
    ]);
    vi.useRealTimers();
    expect(list.map((s) => s.name)).toEqual(['a.txt', 'a.md', 'A.txt']);
    expect(list[0]).toMatchObject({ id: a.id, content: '新的', createdAt: 1000, updatedAt: 2000 });
    expect(list.map((s) => scriptDisplayName(s.name))).toEqual(['a', 'a', 'A']);
    expect(loadScripts()).toEqual(list);
  });

  it('skips white-space-only files; alone they change nothing', () => {
    importScripts([{ name: 'keep.txt', content: 'x' }]);
    const before = localStorage.getItem(SCRIPTS_KEY);
    expect(importScripts([{ name: 'blank.txt', content: ' \n\t ' }]).map((s) => s.name)).toEqual(['keep.txt']);
    expect(localStorage.getItem(SCRIPTS_KEY)).toBe(before);
    // an empty re-import of an existing name keeps its content
    expect(importScripts([{ name: 'keep.txt', content: '   ' }])[0].content).toBe('x');
  });
});

describe('library storage', () => {
  it.each([
    ['bad JSON', '[{'],
    ['an object', '{"a":1}'],
    ['foreign entries', '[1, {"id": 2}, {"id":"x","name":"n"}, {"id":"y","name":"n","content":"  "}]'],
  ])('%s reads as an empty library without touching other keys', (_l, raw) => {
    localStorage.setItem(SCRIPTS_KEY, raw);
    localStorage.setItem('ov.agent.chat.v1', '[]');
    expect(loadScripts()).toEqual([]);
    expect(importScripts([{ name: 'n.txt', content: 'c' }])).toHaveLength(1);
    expect(localStorage.getItem('ov.agent.chat.v1')).toBe('[]');
  });

  it('deletes a script with its conversation key and the selection when it was selected', () => {
    const [a, b] = importScripts([
      { name: 'a.txt', content: 'a' },
      { name: 'b.txt', content: 'b' },
    ]);
    localStorage.setItem(scriptChatKey(a.id), '[]');
    localStorage.setItem(scriptChatKey(b.id), '[]');
    writeActiveScriptId(b.id);
    expect(deleteScript(a.id).map((s) => s.id)).toEqual([b.id]);
    expect(localStorage.getItem(scriptChatKey(a.id))).toBeNull();
    expect(readActiveScriptId()).toBe(b.id);
    deleteScript(b.id);
    expect(localStorage.getItem(ACTIVE_SCRIPT_KEY)).toBeNull();
    expect(localStorage.getItem(scriptChatKey(b.id))).toBeNull();
  });

  it('names keys and files', () => {
    expect(scriptChatKey(null)).toBe('ov.agent.chat.v1');
    expect(scriptChatKey('x1')).toBe('ov.agent.chat.v1.x1');
    expect(scriptDisplayName('剧本.TXT')).toBe('剧本');
    expect(scriptDisplayName('notes.text.md')).toBe('notes.text');
    expect(scriptDisplayName('a.doc')).toBe('a.doc');
    expect(['a.MP4', 'b.webm', 'c.Mov', 'd.mp4.txt', 'mp4'].map(isVideoFileName)).toEqual([true, true, true, false, false]);
    writeActiveScriptId('s');
    expect(readActiveScriptId()).toBe('s');
    writeActiveScriptId(null);
    expect(localStorage.getItem(ACTIVE_SCRIPT_KEY)).toBeNull();
  });
});
