import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ARCHIVES_KEY, MAX_ARCHIVES, archiveTitle, deleteArchive, listArchives, saveArchive } from './archives';
import type { ChatMessage } from './types';

const userMsg = (text: string, id = 'u'): ChatMessage => ({ id, role: 'user', parts: [{ type: 'text', text }] });
const conv = (text: string) => [userMsg(text)];

describe('archiveTitle', () => {
  it.each([
    ['## 新品发布\n正文', '新品发布'],
    ['\n\n   \n  第一行  \n第二行', '第一行'],
    ['a'.repeat(30), 'a'.repeat(30)],
    ['一'.repeat(31), '一'.repeat(30) + '…'],
    ['##', '未命名对话'],
    ['   ', '未命名对话'],
    ['#标签#没被动', '标签#没被动'],
  ])('%j → %j', (text, title) => {
    expect(archiveTitle(conv(text))).toBe(title);
  });

  it('joins the first user message text parts with a space; ignores assistant text', () => {
    const messages = [
      { id: 'a', role: 'assistant', parts: [{ type: 'text', text: '助手先说' }] },
      { id: 'u', role: 'user', parts: [{ type: 'text', text: '做个' }, { type: 'step-start' }, { type: 'text', text: '视频' }] },
    ] as ChatMessage[];
    expect(archiveTitle(messages)).toBe('做个 视频');
  });

  it('has a fallback without user messages', () => {
    expect(archiveTitle([])).toBe('未命名对话');
    expect(archiveTitle([{ id: 'a', role: 'assistant', parts: [{ type: 'text', text: 'x' }] }])).toBe('未命名对话');
  });
});

describe('archive storage', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useRealTimers();
  });

  it('stores nothing for an empty conversation', () => {
    expect(saveArchive({ title: 't', scope: 'free', scopeLabel: '自由会话', messages: [] })).toEqual({ archives: [], stored: true });
    expect(localStorage.getItem(ARCHIVES_KEY)).toBeNull();
  });

  it('saves newest first, deletes by id, and caps at 60 dropping the oldest', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000);
    const first = saveArchive({ title: 'first', scope: 's1', scopeLabel: 'a', messages: conv('x') }).archives;
    expect(first).toHaveLength(1);
    expect(first[0]).toMatchObject({ title: 'first', scope: 's1', scopeLabel: 'a', savedAt: 1_000 });
    expect(first[0].id).toMatch(/^[0-9a-f-]{36}$/);
    for (let i = 2; i <= MAX_ARCHIVES + 1; i++) {
      vi.setSystemTime(1_000 * i);
      saveArchive({ title: `n${i}`, scope: 'free', scopeLabel: '自由会话', messages: conv('x') });
    }
    const list = listArchives();
    expect(list).toHaveLength(MAX_ARCHIVES);
    expect(list[0].title).toBe(`n${MAX_ARCHIVES + 1}`);
    expect(list.some((a) => a.title === 'first')).toBe(false);
    const after = deleteArchive(list[1].id);
    expect(after).toHaveLength(MAX_ARCHIVES - 1);
    expect(after.find((a) => a.id === list[1].id)).toBeUndefined();
    expect(deleteArchive('absent')).toHaveLength(MAX_ARCHIVES - 1);
  });

  it.each([
    ['bad JSON', '[{'],
    ['an object', '{"id":"x"}'],
    ['junk entries', '[1, null, {"title":"no id"}]'],
  ])('reads %s as empty and can save over it', (_l, raw) => {
    localStorage.setItem(ARCHIVES_KEY, raw);
    localStorage.setItem('ov.agent.files.v1', '[]');
    expect(listArchives()).toEqual([]);
    expect(saveArchive({ title: 't', scope: 'free', scopeLabel: '自由会话', messages: conv('x') }).archives).toHaveLength(1);
    expect(localStorage.getItem('ov.agent.files.v1')).toBe('[]');
  });

  it('reports a refused write and returns the history as it is stored', () => {
    saveArchive({ title: 'kept', scope: 'free', scopeLabel: '自由会话', messages: conv('x') });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const result = saveArchive({ title: 't', scope: 'free', scopeLabel: '自由会话', messages: conv('y') });
    expect(result.stored).toBe(false);
    expect(result.archives.map((a) => a.title)).toEqual(['kept']);
    expect(listArchives().map((a) => a.title)).toEqual(['kept']);
  });
});
