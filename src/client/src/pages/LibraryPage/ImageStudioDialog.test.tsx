import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { disposeChat, IMAGE_STUDIO_SCOPE } from '@/chat/chatCore';
import type { ChatMessage } from '@/chat/types';
import { agentReply, askChunk, textChunks } from '@/test/agentReply';
import { ImageStudioDialog } from './ImageStudioDialog';
import { SaveImageActions } from './StudioMessageList';
import { IMAGE_STUDIO_STORAGE_KEY } from './studio';

vi.mock('@/app/policy', () => ({ useAiKillSwitch: () => ({ disabled: false, message: '' }) }));
const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), upload: vi.fn() }));
vi.mock('@/lib/api', async (orig) => {
  const real = await orig<typeof import('@/lib/api')>();
  return { ...real, localApi: { ...real.localApi, ...api } };
});
// Uploads go through their own transport: the same stand-in answers them.
vi.mock('@/lib/uploads', async (orig) => ({ ...(await orig<typeof import('@/lib/uploads')>()), uploadForm: api.upload }));

type Body = { messages: ChatMessage[]; assetType: string };
let bodies: Body[] = [];
/** The agent's answers, one a request; the last one repeats. */
let answers: Array<() => Response> = [];

beforeEach(() => {
  bodies = [];
  answers = [() => agentReply(...textChunks('好的'))];
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
    if (!String(input).endsWith('/api/agent/image-chat')) throw new Error(`unexpected ${String(input)}`);
    bodies.push(JSON.parse(String(init?.body)) as Body);
    return (answers.length > 1 ? answers.shift()! : answers[0])();
  });
  api.get.mockResolvedValue({ items: [], total: 0 });
});

afterEach(() => {
  disposeChat(IMAGE_STUDIO_SCOPE);
});

const stored: ChatMessage[] = [
  { id: 'u1', role: 'user', parts: [{ type: 'text', text: '老街\n\n[参考图: references/a.png | characters/b.png]' }] },
  {
    id: 'a1',
    role: 'assistant',
    parts: [
      { type: 'text', text: '这就画', state: 'done' },
      {
        type: 'tool-generate_image',
        toolCallId: 'g1',
        state: 'output-available',
        input: { prompt: '旧街道，黄昏，电影感' },
        output: { imagePath: 'library/scene/x.png' },
      },
      { type: 'tool-generate_image', toolCallId: 'g2', state: 'output-error', input: { prompt: 'p' }, errorText: '配额用完' },
      { type: 'tool-generate_image', toolCallId: 'g3', state: 'output-error', input: { prompt: 'p' } },
      { type: 'tool-generate_image', toolCallId: 'g4', state: 'output-available', input: { prompt: 'p' }, output: {} },
      { type: 'tool-save_asset', toolCallId: 's1', state: 'output-available', input: {}, output: { name: '旧街道' } },
      { type: 'tool-save_character_card', toolCallId: 's2', state: 'output-error', input: {}, errorText: 'x' },
    ] as ChatMessage['parts'],
  },
];

const lastUserText = () => {
  const msgs = bodies.at(-1)!.messages;
  const user = [...msgs].reverse().find((m) => m.role === 'user')!;
  return (user.parts as Array<{ type: string; text?: string }>).find((p) => p.type === 'text')!.text;
};

describe('ImageStudioDialog', () => {
  it('shows a stored conversation: reference thumbnails, pictures, failures and save chips', () => {
    localStorage.setItem(IMAGE_STUDIO_STORAGE_KEY, JSON.stringify(stored));
    render(<ImageStudioDialog assetType="scene" onSaved={() => {}} onClose={() => {}} />);
    expect(screen.getByText('AI 生图 · 场景')).toBeTruthy();
    const thumbs = screen.getAllByAltText('参考图原料');
    expect(thumbs.map((t) => t.getAttribute('title'))).toEqual(['生图原料 · a.png', '生图原料 · b.png']);
    expect(screen.getByText('老街')).toBeTruthy();
    expect(screen.queryByText(/\[参考图/)).toBeNull();
    expect(screen.getByAltText('生成结果')).toBeTruthy();
    expect(screen.getByText('提示词：旧街道，黄昏，电影感')).toBeTruthy();
    expect(screen.getByText('配额用完')).toBeTruthy();
    expect(screen.getByText('生成失败，可让智能体重试')).toBeTruthy();
    expect(screen.getByText('生成结果缺少图片路径')).toBeTruthy();
    expect(screen.getByText('保存到素材库：旧街道')).toBeTruthy();
    expect(screen.getByText('存为角色卡失败')).toBeTruthy();
    expect(screen.getByRole('button', { name: '保存到素材库' })).toBeTruthy();
  });

  it('hands the keyboard from an answered question card to the next card, then to the composer', async () => {
    const choice = (question: string) => ({ type: 'choice', question, options: [{ value: 'a', label: `${question}·甲` }] });
    const opening: ChatMessage[] = [
      { id: 'u1', role: 'user', parts: [{ type: 'text', text: '画一个老汉' }] },
      {
        id: 'a1',
        role: 'assistant',
        parts: [{ type: 'tool-ask_user', toolCallId: 'q1', state: 'input-available', input: choice('画风') }] as ChatMessage['parts'],
      },
    ];
    localStorage.setItem(IMAGE_STUDIO_STORAGE_KEY, JSON.stringify(opening));
    answers = [() => agentReply(askChunk('q2', choice('景别'))), () => agentReply(...textChunks('这就出图'))];
    render(<ImageStudioDialog assetType="character" onSaved={() => {}} onClose={() => {}} />);
    const card = (question: string) => screen.getByRole('group', { name: question });
    // A click focuses the option first, as the browser does.
    const press = (name: string) => {
      const option = screen.getByRole('button', { name });
      option.focus();
      fireEvent.click(option);
    };

    press('画风·甲');
    await waitFor(() => expect(document.activeElement).toBe(card('景别')));
    press('景别·甲');
    await screen.findByText('这就出图');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('composer-input')));
    expect(bodies).toHaveLength(2);
  });

  it('attaches at most three references and sends them in the marker with the open type', async () => {
    api.upload.mockImplementation(async (_p: string, form: FormData) => ({ path: `references/${(form.get('file') as File).name}` }));
    const { unmount } = render(<ImageStudioDialog assetType="character" onSaved={() => {}} onClose={() => {}} />);
    expect(screen.getByText('描述这个角色，直接出定妆照')).toBeTruthy();
    const input = screen.getByTestId('studio-file-input');
    const files = (...names: string[]) => names.map((n) => new File(['x'], n, { type: 'image/png' }));
    fireEvent.change(input, { target: { files: files('a.png', '.png') } });
    await waitFor(() => expect(screen.getAllByRole('button', { name: '移除' })).toHaveLength(2));
    expect(screen.getByText('参考图')).toBeTruthy();

    fireEvent.change(input, { target: { files: files('c.png', 'd.png') } });
    await screen.findByText('参考图最多 3 张');
    expect(api.upload).toHaveBeenCalledTimes(2);
    fireEvent.change(input, { target: { files: files('c.png') } });
    await waitFor(() => expect(screen.getAllByRole('button', { name: '移除' })).toHaveLength(3));

    fireEvent.change(screen.getByTestId('composer-input'), { target: { value: '老汉' } });
    fireEvent.click(screen.getByRole('button', { name: '发送' }));
    await screen.findByText('好的');
    expect(lastUserText()).toBe('老汉\n\n[参考图: references/a.png | references/.png | references/c.png]');
    expect(bodies.at(-1)!.assetType).toBe('character');
    expect(screen.queryAllByRole('button', { name: '移除' })).toHaveLength(0);

    // the conversation outlives the dialog; reopened for scenes, it carries the new type
    unmount();
    render(<ImageStudioDialog assetType="scene" onSaved={() => {}} onClose={() => {}} />);
    expect(screen.getByText('老汉')).toBeTruthy();
    fireEvent.change(screen.getByTestId('composer-input'), { target: { value: '换成夜景' } });
    fireEvent.click(screen.getByRole('button', { name: '发送' }));
    await waitFor(() => expect(bodies).toHaveLength(2));
    expect(bodies[1].assetType).toBe('scene');
  });

  it('keeps references uploaded before a failure', async () => {
    api.upload.mockResolvedValueOnce({ path: 'references/a.png' }).mockRejectedValueOnce(new Error('只能上传图片文件'));
    render(<ImageStudioDialog assetType="prop" onSaved={() => {}} onClose={() => {}} />);
    fireEvent.change(screen.getByTestId('studio-file-input'), {
      target: { files: ['a.png', 'b.png', 'c.png'].map((n) => new File(['x'], n)) },
    });
    // The failure names the file it stopped at.
    await screen.findByText('「\u2068b.png\u2069」：只能上传图片文件');
    expect(api.upload).toHaveBeenCalledTimes(2);
    expect(screen.getAllByRole('button', { name: '移除' })).toHaveLength(1);
  });

  it('attaches the good references of a choice and names a refused one', async () => {
    api.upload.mockImplementation(async (_p: string, form: FormData) => ({ path: `references/${(form.get('file') as File).name}` }));
    render(<ImageStudioDialog assetType="prop" onSaved={() => {}} onClose={() => {}} />);
    const empty = new File([], '空.png', { type: 'image/png' });
    fireEvent.change(screen.getByTestId('studio-file-input'), {
      target: { files: [new File(['x'], 'a.png', { type: 'image/png' }), empty, new File(['x'], 'c.png', { type: 'image/png' })] },
    });
    await waitFor(() => expect(screen.getAllByRole('button', { name: '移除' })).toHaveLength(2));
    expect(api.upload).toHaveBeenCalledTimes(2);
    expect(screen.getByText('「\u2068空.png\u2069」是空文件，请换一个文件再试')).toBeTruthy();
  });

  it('starts a new conversation that is also cleared from storage', async () => {
    localStorage.setItem(IMAGE_STUDIO_STORAGE_KEY, JSON.stringify(stored));
    render(<ImageStudioDialog assetType="style" onSaved={() => {}} onClose={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '新对话' }));
    expect(screen.getByText('描述这套画风，出一张参照图')).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(IMAGE_STUDIO_STORAGE_KEY)!)).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: '水墨淡彩，低饱和青灰调' }));
    await screen.findByText('好的');
    expect(lastUserText()).toBe('水墨淡彩，低饱和青灰调');
    expect(bodies.at(-1)!.messages).toHaveLength(1);
  });

  it('adds library picks without repeating attached ones and stops at the remaining count', async () => {
    api.upload.mockResolvedValue({ path: 'library/a.png' });
    api.get.mockResolvedValue({
      items: [
        { id: '1', name: '甲', files: [{ path: 'library/a.png' }, { path: 'library/b.png' }] },
        { id: '2', name: '乙', files: [{ path: 'library/c.png' }, { path: 'library/d.png' }] },
      ],
      total: 2,
    });
    render(<ImageStudioDialog assetType="scene" onSaved={() => {}} onClose={() => {}} />);
    fireEvent.change(screen.getByTestId('studio-file-input'), { target: { files: [new File(['x'], 'a.png')] } });
    await waitFor(() => expect(screen.getAllByRole('button', { name: '移除' })).toHaveLength(1));
    fireEvent.click(screen.getByTitle('从素材库选参考图（与上传并排的第二个来源）'));
    const picker = await screen.findByTestId('reference-picker');
    await waitFor(() => expect(within(picker).getAllByTestId('reference-tile')).toHaveLength(4));
    expect(api.get).toHaveBeenCalledWith('/assets?type=scene&pageSize=200', expect.any(AbortSignal));
    const tiles = within(picker).getAllByTestId('reference-tile');
    expect(tiles[0]).toHaveProperty('disabled', true);
    expect(tiles[0].getAttribute('title')).toBe('已挂载');
    expect(within(picker).getByText('还可选 2 张（原料不进素材库、不重复登记）')).toBeTruthy();
    for (const t of tiles.slice(1)) fireEvent.click(t);
    expect(within(picker).getByText('还可选 0 张（原料不进素材库、不重复登记）')).toBeTruthy();
    fireEvent.click(within(picker).getByRole('button', { name: '添加 2 张' }));
    expect(screen.queryByTestId('reference-picker')).toBeNull();
    expect(screen.getAllByRole('button', { name: '移除' })).toHaveLength(3);
  });
});

describe('SaveImageActions', () => {
  it.each([
    [{ existed: true, asset: { name: '旧街道' } }, '素材库已有「\u2068旧街道\u2069」，已复用未重复登记'],
    [{ existed: false, asset: { name: '旧街道' } }, '已存入「道具」'],
  ])('saves an asset under the chosen type: %j', async (reply, done) => {
    api.post.mockResolvedValueOnce(reply);
    const onSaved = vi.fn();
    render(<SaveImageActions imagePath="lib/x.png" prompt=" 旧 街道，黄昏" defaultType="scene" onSaved={onSaved} />);
    fireEvent.click(screen.getByRole('button', { name: '保存到素材库' }));
    expect((screen.getByLabelText('素材名称') as HTMLInputElement).value).toBe('旧街道');
    fireEvent.change(screen.getByLabelText('素材分类'), { target: { value: 'prop' } });
    fireEvent.change(screen.getByLabelText('素材名称'), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: '确认' })).toHaveProperty('disabled', true);
    // Enter saves at once; a blank name falls back to the prompt's default name
    fireEvent.keyDown(screen.getByLabelText('素材名称'), { key: 'Enter' });
    await screen.findByText(done);
    expect(api.post).toHaveBeenCalledWith('/agent/image-chat/save', { kind: 'asset', imagePath: 'lib/x.png', assetType: 'prop', name: '旧街道' });
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it('saves a character card, keeps the form open on failure, then reports the merged count', async () => {
    const prompt = '  老汉，'.concat('很'.repeat(300));
    api.post.mockRejectedValueOnce(new Error('角色名称不能为空')).mockResolvedValueOnce({ existed: true, card: { name: '张老汉', images: [{}, {}] } });
    render(<SaveImageActions imagePath="lib/y.png" prompt={prompt} defaultType="character" onSaved={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '存为角色卡' }));
    const appearance = screen.getByLabelText('外貌描述串') as HTMLTextAreaElement;
    expect(appearance.value).toHaveLength(200);
    expect(appearance.value.startsWith('老汉，')).toBe(true);
    fireEvent.change(screen.getByLabelText('角色名'), { target: { value: ' 张老汉 ' } });
    fireEvent.change(appearance, { target: { value: ' 花白短发 ' } });
    fireEvent.click(screen.getByRole('button', { name: '确认' }));
    await screen.findByText('角色名称不能为空');
    expect(screen.getByTestId('save-character-form')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '确认' }));
    await screen.findByText('「\u2068张老汉\u2069」已有角色卡，定妆照已并入（共 2 张）');
    expect(api.post).toHaveBeenLastCalledWith('/agent/image-chat/save', {
      kind: 'character',
      imagePath: 'lib/y.png',
      name: '张老汉',
      appearance: '花白短发',
    });
  });
});

