import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { ConsolePage } from './ConsolePage';
import { disposeChat } from '@/chat/chatCore';
import { ARCHIVES_KEY, listArchives, saveArchive } from '@/chat/archives';
import { ACTIVE_SCRIPT_KEY, SCRIPTS_KEY, scriptChatKey, type ScriptFile } from '@/chat/scriptLibrary';
import type { ChatMessage } from '@/chat/types';
import { agentReply, textChunks } from '@/test/agentReply';

const kill = vi.hoisted(() => ({ disabled: false, message: '' }));
vi.mock('@/app/policy', () => ({ useAiKillSwitch: () => kill }));
const upload = vi.hoisted(() => vi.fn());
vi.mock('@/lib/uploads', async (orig) => ({ ...(await orig<typeof import('@/lib/uploads')>()), uploadForm: upload }));

type Body = { id: string; messages: ChatMessage[]; trigger: string; messageId?: string };
let bodies: Body[] = [];
let failNext: Error | null = null;

beforeEach(() => {
  bodies = [];
  failNext = null;
  kill.disabled = false;
  kill.message = '';
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
    const url = String(input);
    if (!url.endsWith('/api/agent/chat')) throw new Error(`unexpected ${url}`);
    bodies.push(JSON.parse(String(init?.body)) as Body);
    if (failNext) {
      const e = failNext;
      failNext = null;
      throw e;
    }
    return agentReply(...textChunks('收到'));
  });
});

afterEach(() => {
  disposeChat('console:free');
  upload.mockReset();
});

const scripts: ScriptFile[] = [
  { id: 's-a', name: '甲.txt', content: '甲的全文', createdAt: 1, updatedAt: 1 },
  { id: 's-b', name: '乙.md', content: '乙的全文', createdAt: 1, updatedAt: 1 },
];
const conv = (text: string): ChatMessage[] => [
  { id: 'u-' + text, role: 'user', parts: [{ type: 'text', text }] },
  { id: 'a-' + text, role: 'assistant', parts: [{ type: 'text', text: '好', state: 'done' }] },
];

function renderPage() {
  render(
    <MemoryRouter>
      <ConsolePage />
    </MemoryRouter>,
  );
}

const lastText = () => {
  const msgs = bodies.at(-1)!.messages;
  const parts = msgs.at(-1)!.parts as Array<{ type: string; text?: string }>;
  return parts.find((p) => p.type === 'text')!.text;
};
/** The opening heading's name; its script name is an isolate of its own, which the test DOM pads with spaces. */
const openingName = (name: string) => new RegExp(`^用《\\s*${name}\\s*》开聊$`);
const idle = () => waitFor(() => expect(screen.getByTestId('composer-input')).toHaveProperty('disabled', false));

/** A conversation whose answer holds an open form card with one field, 剧名. */
const formConversation = (callId = 'call-brief'): ChatMessage[] => [
  { id: 'u-1', role: 'user', parts: [{ type: 'text', text: '做成视频' }] },
  {
    id: 'a-1',
    role: 'assistant',
    parts: [
      {
        type: 'tool-ask_user',
        toolCallId: callId,
        state: 'input-available',
        input: { type: 'form', question: '补充信息', fields: [{ key: 'name', label: '剧名' }] },
      },
    ],
  } as ChatMessage,
];

describe('ConsolePage', () => {
  it('carries the script on the first message only, and a double click sends once', async () => {
    localStorage.setItem(SCRIPTS_KEY, JSON.stringify(scripts));
    localStorage.setItem(ACTIVE_SCRIPT_KEY, 's-a');
    renderPage();
    expect(screen.getByRole('heading', { name: openingName('甲') })).toBeTruthy();
    const card = screen.getAllByTestId('template-card')[0];
    fireEvent.click(card);
    fireEvent.click(card);
    await waitFor(() => expect(screen.getByText('收到')).toBeTruthy());
    expect(bodies).toHaveLength(1);
    expect(bodies[0].id).toBe('console:s-a#0');
    expect(lastText()).toBe(
      '做一个 30 秒的竖屏口播带货视频（9:16、1080p），单主角出镜。先给我分镜方案和估价，我确认后再投产。\n\n---\n文案《甲.txt》全文如下：\n甲的全文',
    );
    await idle();
    fireEvent.change(screen.getByTestId('composer-input'), { target: { value: '再短一点' } });
    fireEvent.keyDown(screen.getByTestId('composer-input'), { key: 'Enter' });
    await waitFor(() => expect(bodies).toHaveLength(2));
    expect(lastText()).toBe('再短一点');
    disposeChat('console:s-a');
  });

  it('new conversation archives a non-empty one under its first line and starts empty', async () => {
    renderPage();
    fireEvent.click(screen.getByRole('button', { name: /新对话/ }));
    expect(localStorage.getItem(ARCHIVES_KEY)).toBeNull();
    fireEvent.change(screen.getByTestId('composer-input'), { target: { value: '## 新品发布\n细节' } });
    fireEvent.keyDown(screen.getByTestId('composer-input'), { key: 'Enter' });
    await waitFor(() => expect(screen.getByText('收到')).toBeTruthy());
    await idle();
    fireEvent.click(screen.getByRole('button', { name: /新对话/ }));
    expect(listArchives().map((a) => [a.title, a.scope, a.scopeLabel])).toEqual([['新品发布', 'free', '自由会话']]);
    expect(screen.getByText('想做什么视频，直接说')).toBeTruthy();
    expect(localStorage.getItem(scriptChatKey(null))).toBeNull();
    expect(screen.getByTestId('history-count').textContent).toBe('1');
    fireEvent.click(screen.getAllByTestId('suggestion-chip')[0]);
    await waitFor(() => expect(bodies.at(-1)!.id).toMatch(/^console:free#\d+$/));
    expect(bodies.at(-1)!.id).not.toBe(bodies[0].id);
  });

  it('restoring another script’s archive saves both conversations first, then shows it in that script', async () => {
    localStorage.setItem(SCRIPTS_KEY, JSON.stringify(scripts));
    localStorage.setItem(ACTIVE_SCRIPT_KEY, 's-a');
    localStorage.setItem(scriptChatKey('s-a'), JSON.stringify(conv('甲当前')));
    localStorage.setItem(scriptChatKey('s-b'), JSON.stringify(conv('乙当前')));
    saveArchive({ title: '乙旧对话', scope: 's-b', scopeLabel: '乙', messages: conv('乙旧') });
    renderPage();
    fireEvent.click(screen.getByRole('button', { name: /历史对话/ }));
    fireEvent.click(within(screen.getByTestId('history-panel')).getByText('乙旧对话'));
    expect(screen.queryByTestId('history-panel')).toBeNull();
    expect(listArchives().map((a) => a.title).sort()).toEqual(['乙当前', '甲当前']);
    expect(localStorage.getItem(ACTIVE_SCRIPT_KEY)).toBe('s-b');
    expect(screen.getByTestId('selected-chip').textContent).toContain('乙');
    expect(screen.getByText('乙旧')).toBeTruthy();
    // The row pressed went with the panel: the keyboard is in the restored conversation.
    expect(document.activeElement).toBe(screen.getByRole('region', { name: '对话消息' }));
    disposeChat('console:s-a');
    disposeChat('console:s-b');
  });

  it('an import opens the script’s conversation and brings the keyboard there, from the panel’s button', async () => {
    renderPage();
    const importButton = screen.getByRole('button', { name: /导入/ });
    importButton.focus();
    const file = new File(['第一场 雨夜'], '雨夜.txt', { type: 'text/plain' });
    fireEvent.change(screen.getByTestId('script-import-input'), { target: { files: [file] } });
    const opening = await screen.findByRole('heading', { name: openingName('雨夜') });
    await waitFor(() => expect(document.activeElement).toBe(opening));
    disposeChat(`console:${JSON.parse(localStorage.getItem(SCRIPTS_KEY)!)[0].id}`);
  });

  describe('with browser storage full', () => {
    /** Storage refuses every write to the keys named (every key when none is named). */
    const refuseWrites = (...keys: string[]) => {
      const real = Storage.prototype.setItem;
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
        if (keys.length === 0 || keys.includes(key)) throw new DOMException('full', 'QuotaExceededError');
        real.call(this, key, value);
      });
    };
    const notice = () => screen.getByTestId('archive-notice').textContent ?? '';

    it('"新对话" keeps a conversation it could not archive, and says so', () => {
      localStorage.setItem(scriptChatKey(null), JSON.stringify(conv('当前')));
      renderPage();
      refuseWrites();
      fireEvent.click(screen.getByRole('button', { name: /新对话/ }));
      expect(screen.getByText('当前')).toBeTruthy();
      expect(JSON.parse(localStorage.getItem(scriptChatKey(null))!)).toHaveLength(2);
      expect(listArchives()).toEqual([]);
      expect(notice()).toContain('没能存入历史');
    });

    it.each([
      ['the history', [ARCHIVES_KEY]],
      ['the conversation slot', [scriptChatKey(null)]],
    ])('restoring keeps the archive and the current conversation when %s cannot be written', (_l, keys) => {
      localStorage.setItem(scriptChatKey(null), JSON.stringify(conv('当前')));
      saveArchive({ title: '旧对话', scope: 'free', scopeLabel: '自由会话', messages: conv('旧') });
      renderPage();
      refuseWrites(...keys);
      fireEvent.click(screen.getByRole('button', { name: /历史对话/ }));
      fireEvent.click(within(screen.getByTestId('history-panel')).getByText('旧对话'));
      expect(listArchives().map((a) => a.title)).toContain('旧对话');
      expect(JSON.parse(localStorage.getItem(scriptChatKey(null))!)[0].id).toBe('u-当前');
      expect(screen.getByText('当前')).toBeTruthy();
      expect(notice()).toContain('没能恢复');
    });
  });

  it('a half-filled question card keeps what was typed while another conversation is shown', () => {
    const form = formConversation();
    localStorage.setItem(SCRIPTS_KEY, JSON.stringify(scripts));
    localStorage.setItem(ACTIVE_SCRIPT_KEY, 's-a');
    localStorage.setItem(scriptChatKey('s-a'), JSON.stringify(form));
    renderPage();
    fireEvent.change(screen.getByLabelText('剧名'), { target: { value: '回乡' } });
    // an empty conversation and the free one (with messages) in between
    localStorage.setItem(scriptChatKey(null), JSON.stringify(conv('自由')));
    for (const away of [() => fireEvent.click(screen.getAllByTestId('script-row')[1]), () => fireEvent.click(screen.getByTitle('取消选择，回到自由对话'))]) {
      away();
      expect(screen.queryByLabelText('剧名')).toBeNull();
      fireEvent.click(screen.getAllByTestId('script-row')[0]);
      expect((screen.getByLabelText('剧名') as HTMLInputElement).value).toBe('回乡');
    }
    disposeChat('console:s-a');
    disposeChat('console:s-b');
  });

  it('a draft typed into one conversation never shows in another whose card has the same call id', () => {
    localStorage.setItem(SCRIPTS_KEY, JSON.stringify(scripts));
    localStorage.setItem(ACTIVE_SCRIPT_KEY, 's-a');
    localStorage.setItem(scriptChatKey('s-a'), JSON.stringify(formConversation('call_0')));
    localStorage.setItem(scriptChatKey('s-b'), JSON.stringify(formConversation('call_0')));
    renderPage();
    fireEvent.change(screen.getByLabelText('剧名'), { target: { value: '回乡' } });
    fireEvent.click(screen.getAllByTestId('script-row')[1]);
    expect((screen.getByLabelText('剧名') as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getAllByTestId('script-row')[0]);
    expect((screen.getByLabelText('剧名') as HTMLInputElement).value).toBe('回乡');
    disposeChat('console:s-a');
    disposeChat('console:s-b');
  });

  it('deleting the selected script returns to the free conversation and keeps its archives', () => {
    localStorage.setItem(SCRIPTS_KEY, JSON.stringify(scripts));
    localStorage.setItem(ACTIVE_SCRIPT_KEY, 's-b');
    saveArchive({ title: '乙的存档', scope: 's-b', scopeLabel: '乙', messages: conv('乙') });
    renderPage();
    fireEvent.click(screen.getAllByTitle('删除这份文案（连同它的会话）')[1]);
    expect(screen.getByText('想做什么视频，直接说')).toBeTruthy();
    expect(screen.getAllByTestId('script-row')).toHaveLength(1);
    expect(listArchives()).toHaveLength(1);
    // its archive now restores into the free conversation
    fireEvent.click(screen.getByRole('button', { name: /历史对话/ }));
    fireEvent.click(screen.getByText('乙的存档'));
    expect(screen.getByText('乙')).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(scriptChatKey(null))!)).toHaveLength(2);
  });

  it('shows the network text with a retry that asks again', async () => {
    renderPage();
    failNext = new TypeError('Failed to fetch');
    fireEvent.change(screen.getByTestId('composer-input'), { target: { value: '你好' } });
    fireEvent.keyDown(screen.getByTestId('composer-input'), { key: 'Enter' });
    await waitFor(() => expect(screen.getByTestId('chat-error').textContent).toContain('与本地后台服务的连接中断了'));
    fireEvent.click(screen.getByRole('button', { name: '重试本轮' }));
    await waitFor(() => expect(screen.getByText('收到')).toBeTruthy());
    expect(bodies.map((b) => b.trigger)).toEqual(['submit-message', 'regenerate-message']);
    expect(screen.queryByTestId('chat-error')).toBeNull();
  });

  it('a plain error shows its message and offers no retry', async () => {
    renderPage();
    failNext = new Error('额度不足');
    fireEvent.click(screen.getAllByTestId('suggestion-chip')[1]);
    await waitFor(() => expect(screen.getByTestId('chat-error').textContent).toContain('额度不足'));
    expect(screen.queryByRole('button', { name: '重试本轮' })).toBeNull();
  });

  it('with the AI switch off the box is disabled but templates and failed-upload reports still send', async () => {
    kill.disabled = true;
    kill.message = 'AI 维护中';
    upload.mockRejectedValue(new Error('文件为空'));
    renderPage();
    const box = screen.getByTestId('composer-input') as HTMLTextAreaElement;
    expect(box.disabled).toBe(true);
    expect(box.placeholder).toBe('AI 维护中');
    const file = new File([], '样片.mov', { type: 'video/quicktime' });
    await act(async () => {
      fireEvent.change(screen.getByTestId('composer-video-input'), { target: { files: [file] } });
    });
    await waitFor(() => expect(bodies).toHaveLength(1));
    expect(upload.mock.calls[0][0]).toBe('/assets/upload?type=video&name=%E6%A0%B7%E7%89%87');
    expect(lastText()).toBe('参考视频《样片.mov》上传失败：文件为空。请帮我看看怎么办。');
  });
});

describe('the user\'s words and names beside the app\'s own', () => {
  const RTL = '报告\u202Egnp';
  const fenced = (text: string | null | undefined) => (text ?? '').replace(/\u2068[^\u2069]*\u2069/g, '');

  it('a name with a right-to-left override is fenced wherever it sits in the app\'s sentence, and sent as it is', async () => {
    localStorage.setItem(SCRIPTS_KEY, JSON.stringify([{ id: 's-r', name: `${RTL}.txt`, content: '全文', createdAt: 1, updatedAt: 1 }]));
    localStorage.setItem(ACTIVE_SCRIPT_KEY, 's-r');
    renderPage();
    const heading = screen.getByRole('heading', { name: openingName(RTL) });
    expect(heading.querySelector('bdi')?.textContent).toBe(RTL);
    const texts = [
      screen.getByTestId('composer-input').getAttribute('placeholder'),
      screen.getByRole('button', { name: /新对话/ }).getAttribute('title'),
      screen.getByTestId('suggestion-chip').textContent,
      screen.getByTestId('script-row').getAttribute('title'),
    ];
    for (const text of texts) {
      expect(text).toContain(RTL);
      expect(fenced(text), String(text)).not.toContain('\u202E');
    }
    fireEvent.click(screen.getByTestId('suggestion-chip'));
    await waitFor(() => expect(bodies).toHaveLength(1));
    expect(lastText()).toMatch(new RegExp(`^把《${RTL}》做成视频`));
  });

  it('a message, an answer typed into a form and a name the agent made keep their direction to themselves', () => {
    const long = '很长的一句话'.repeat(2_000);
    localStorage.setItem(SCRIPTS_KEY, JSON.stringify([]));
    localStorage.setItem(
      scriptChatKey(null),
      JSON.stringify([
        { id: 'u-1', role: 'user', parts: [{ type: 'text', text: `${RTL} ${long}` }] },
        {
          id: 'a-1',
          role: 'assistant',
          parts: [
            { type: 'tool-create_character_card', toolCallId: 't-1', state: 'output-available', input: {}, output: { name: RTL } },
            {
              type: 'tool-ask_user',
              toolCallId: 't-2',
              state: 'output-available',
              input: { type: 'form', question: '补充信息', fields: [{ key: 'name', label: '剧名' }] },
              output: { type: 'form', values: { name: RTL } },
            },
          ],
        },
      ] satisfies ChatMessage[]),
    );
    renderPage();
    const bubble = screen.getByTestId('user-bubble');
    expect(bubble.getAttribute('dir')).toBe('auto');
    // The message itself is never cut: it wraps.
    expect(bubble.textContent).toBe(`${RTL} ${long}`);
    expect(bubble.className).toMatch(/break-words|overflow-wrap/);
    const madeName = within(screen.getByTestId('tool-call')).getByText(RTL);
    expect(madeName.tagName).toBe('BDI');
    expect(madeName.getAttribute('dir')).toBe('auto');
    const answer = screen.getByText(RTL, { selector: 'dd' });
    expect(answer.getAttribute('dir')).toBe('auto');
  });
});

