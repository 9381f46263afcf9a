import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { CharacterCard, GenerationJob, VoiceSource } from '@/lib/types';
import { CharacterCardList } from './CharacterCardList';
import { PORTRAIT_PROMPT_SUFFIX } from './cardRules';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), patch: vi.fn(), delete: vi.fn(), upload: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));
// Uploads go through their own transport: the same stand-in answers them.
vi.mock('@/lib/uploads', async (orig) => ({ ...(await orig<typeof import('@/lib/uploads')>()), uploadForm: api.upload }));

const voices: VoiceSource[] = [
  { id: 'v1', name: '老王', remark: '东北话', durationMs: 14_999, createdAt: '', file: { path: 'voices/v1.wav' } },
];
let cards: CharacterCard[];
let jobs: GenerationJob[];

beforeEach(() => {
  cards = [
    { id: 'c1', name: '张老汉', appearance: '花白短发', images: [], voiceSourceId: '' },
    {
      id: 'c2',
      name: '王阿姨',
      appearance: '烫卷发',
      images: [{ path: 'a.png', remark: '正面' }, { path: 'b.png' }, { path: 'c.png', remark: 'AI 生成' }],
      voiceSourceId: 'v1',
    },
    { id: 'c3', name: '李队长', appearance: '', images: [{ path: 'd.png' }], voiceSourceId: 'gone' },
  ];
  jobs = [{ scope: 'card_photo', batchId: '', refKey: 'c3', status: 'failed', error: '' }];
  api.get.mockImplementation(async (path: string) => {
    if (path === '/character-cards') return cards;
    if (path === '/voice-sources') return voices;
    if (path === '/generation-jobs') return { jobs };
    throw new Error(`unexpected ${path}`);
  });
  // Like the back end, a PATCH is what the next list shows.
  api.patch.mockImplementation(async (path: string, body: Partial<CharacterCard>) => {
    const id = path.split('/').pop();
    cards = cards.map((c) => (c.id === id ? { ...c, ...body } : c));
    return cards.find((c) => c.id === id)!;
  });
  api.post.mockImplementation(async (path: string, body: Partial<CharacterCard>) => {
    if (path === '/character-cards') return { id: 'c9', voiceSourceId: '', ...body };
    return cards.find((c) => path.includes(c.id));
  });
  api.delete.mockResolvedValue(undefined);
  URL.createObjectURL = vi.fn(() => 'blob:photo') as unknown as typeof URL.createObjectURL;
  URL.revokeObjectURL = vi.fn() as unknown as typeof URL.revokeObjectURL;
});

/** A tile, found by its open button (the card's name). */
const tile = (name: string) => screen.getByRole('button', { name }).closest('[data-testid="card-tile"]') as HTMLElement;
const renderList = (keyword = '') => {
  const onCount = vi.fn();
  render(<CharacterCardList keyword={keyword} refreshKey={0} onCount={onCount} onGenerate={() => {}} />);
  return onCount;
};

describe('CharacterCardList', () => {
  it('shows tiles with their status lines, the failed job line, and generates without a reference when imageless', async () => {
    const onCount = renderList();
    await screen.findByText('待出图 · 定妆照 0/3');
    // The count is reported from an effect, which may run after the tiles are shown.
    await waitFor(() => expect(onCount).toHaveBeenLastCalledWith(3));
    expect(within(tile('张老汉')).getByText('缺定妆照')).toBeTruthy();
    expect(within(tile('王阿姨')).getByText('音色已绑 · 定妆照 3/3')).toBeTruthy();
    expect(within(tile('李队长')).getByText('定妆照 1/3 · 音源失效')).toBeTruthy();
    await screen.findByText('「\u2068李队长\u2069」定妆照生成失败：原因未知（可重试）');

    const full = within(tile('王阿姨')).getByRole('button', { name: '出图' });
    expect(full).toHaveProperty('disabled', true);
    expect(full.getAttribute('title')).toBe('定妆照已满 3 张');
    expect(within(tile('李队长')).getByRole('button', { name: '出图' }).getAttribute('title')).toBe('先在详情里填外貌描述串，AI 才知道画谁');

    fireEvent.click(within(tile('张老汉')).getByRole('button', { name: '出图' }));
    await waitFor(() =>
      expect(api.post).toHaveBeenCalledWith('/character-cards/c1/images/generate', { prompt: '花白短发' + PORTRAIT_PROMPT_SUFFIX }),
    );
    expect(screen.queryByTestId('card-dialog')).toBeNull();
  });

  it.each([
    ['卷发', ['王阿姨']],
    [' 老汉 ', ['张老汉']],
    ['李', ['李队长']],
    ['无此人', []],
  ])('filters by name or appearance with the keyword %j, and says when nothing matches', async (keyword, names) => {
    const onCount = renderList(keyword);
    await waitFor(() => expect(onCount).toHaveBeenLastCalledWith(3));
    expect(screen.queryAllByTestId('card-tile').map((t) => t.querySelector('[data-card-open]')?.textContent)).toEqual(names);
    const nothing = screen.queryByText(`没有「${keyword}」匹配的角色 —— 名字或外貌串都搜不到`);
    expect(nothing !== null).toBe(names.length === 0);
  });

  it('reorders, removes and guards a full card in the dialog', async () => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '王阿姨' }));
    const dialog = screen.getByTestId('card-dialog');
    expect(within(dialog).getByRole('button', { name: 'AI 再出一张' })).toHaveProperty('disabled', true);
    expect(within(dialog).getByRole('button', { name: '上传' })).toHaveProperty('disabled', true);
    expect(within(dialog).getByRole('button', { name: '上传' }).getAttribute('title')).toBe('定妆照已满 3 张，先摘掉一张');
    expect(within(dialog).getByTestId('voice-hint').textContent).toBe('参考仅 15.0s · 只会轻微偏向，建议 15s 以上');

    fireEvent.click(within(dialog).getAllByTitle('点击设为主参考')[0]);
    await waitFor(() =>
      expect(api.patch).toHaveBeenCalledWith('/character-cards/c2', {
        images: [{ path: 'b.png' }, { path: 'a.png', remark: '正面' }, { path: 'c.png', remark: 'AI 生成' }],
      }),
    );
    fireEvent.click(within(dialog).getAllByRole('button', { name: '摘掉' })[2]);
    await waitFor(() => expect(api.patch).toHaveBeenLastCalledWith('/character-cards/c2', { images: [{ path: 'b.png' }, { path: 'a.png', remark: '正面' }] }));
  });

  it('computes each image change from the latest list, and keeps the newest answer', async () => {
    const replies: Array<(card: CharacterCard) => void> = [];
    api.patch.mockImplementation(
      (_path: string, body: Partial<CharacterCard>) => new Promise((resolve) => replies.push(() => resolve({ ...cards[1], ...body }))),
    );
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '王阿姨' }));
    const dialog = screen.getByTestId('card-dialog');
    fireEvent.click(within(dialog).getAllByRole('button', { name: '摘掉' })[2]);
    fireEvent.click(within(dialog).getAllByRole('button', { name: '摘掉' })[1]);
    expect(api.patch.mock.calls.map((c) => c[1])).toEqual([
      { images: [{ path: 'a.png', remark: '正面' }, { path: 'b.png' }] },
      { images: [{ path: 'a.png', remark: '正面' }] },
    ]);
    // The answers arrive newest first; the older one must not bring an image back.
    await act(async () => replies[1](cards[1]));
    await act(async () => replies[0](cards[1]));
    expect(within(dialog).getByText('1/3')).toBeTruthy();
    expect(within(tile('王阿姨')).getByText('音色已绑 · 定妆照 1/3')).toBeTruthy();
  });

  it('commits name and appearance on blur only when they changed, trimmed', async () => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '张老汉' }));
    const dialog = screen.getByTestId('card-dialog');
    const name = within(dialog).getByLabelText(/角色名/);
    fireEvent.blur(name);
    expect(api.patch).not.toHaveBeenCalled();

    const appearance = within(dialog).getByLabelText(/外貌描述串/) as HTMLTextAreaElement;
    fireEvent.change(appearance, { target: { value: '花白短发，驼背  ' } });
    expect(appearance.value).toBe('花白短发，驼背  ');
    expect(within(dialog).getByText('9/200')).toBeTruthy();
    fireEvent.blur(appearance);
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/character-cards/c1', { appearance: '花白短发，驼背' }));
    fireEvent.blur(appearance);
    expect(api.patch).toHaveBeenCalledTimes(1);
  });

  it('saves what was typed when Escape closes the dialog, and keeps the dialog open with a failure of that save', async () => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '张老汉' }));
    let dialog = screen.getByTestId('card-dialog');
    fireEvent.change(within(dialog).getByLabelText(/角色名/), { target: { value: '张老汉 ' } });
    const appearance = within(dialog).getByLabelText(/外貌描述串/);
    fireEvent.change(appearance, { target: { value: '花白短发，拄拐' } });
    fireEvent.keyDown(appearance, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('card-dialog')).toBeNull());
    expect(api.patch).toHaveBeenCalledWith('/character-cards/c1', { appearance: '花白短发，拄拐' });
    expect(api.patch).toHaveBeenCalledTimes(1); // the name only gained a blank

    api.patch.mockRejectedValueOnce(new Error('外貌串太长'));
    fireEvent.click(tile('张老汉'));
    dialog = screen.getByTestId('card-dialog');
    fireEvent.change(within(dialog).getByLabelText(/外貌描述串/), { target: { value: '驼背' } });
    fireEvent.keyDown(within(dialog).getByLabelText(/外貌描述串/), { key: 'Escape' });
    expect(await within(dialog).findByText('外貌串太长')).toBeTruthy();
    expect((within(dialog).getByLabelText(/外貌描述串/) as HTMLTextAreaElement).value).toBe('驼背');
    fireEvent.keyDown(within(dialog).getByLabelText(/外貌描述串/), { key: 'Escape' });
    expect(screen.queryByTestId('card-dialog')).toBeNull();
  });

  it.each([
    ['a reload of the list', () => {}],
    ['a generation reply for the card', () => fireEvent.click(within(tile('张老汉')).getByRole('button', { name: '出图' }))],
  ])('keeps unsaved appearance text through %s', async (_, during) => {
    const view = render(<CharacterCardList keyword="" refreshKey={0} onCount={() => {}} onGenerate={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: '张老汉' }));
    const appearance = within(screen.getByTestId('card-dialog')).getByLabelText(/外貌描述串/) as HTMLTextAreaElement;
    fireEvent.change(appearance, { target: { value: '花白短发，驼背，拄拐' } });
    const loads = api.get.mock.calls.filter((c) => c[0] === '/character-cards').length;
    during();
    view.rerender(<CharacterCardList keyword="" refreshKey={1} onCount={() => {}} onGenerate={() => {}} />);
    await waitFor(() => expect(api.get.mock.calls.filter((c) => c[0] === '/character-cards').length).toBeGreaterThan(loads));
    await act(async () => {});
    expect(appearance.value).toBe('花白短发，驼背，拄拐');
    fireEvent.blur(appearance);
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/character-cards/c1', { appearance: '花白短发，驼背，拄拐' }));
  });

  it.each([
    ['主角', '「主角」这类占位名不能用'],
    ['角色 2', '「角色 2」这类占位名不能用'],
    ['（路人）', '「（路人）」这类占位名不能用'],
    ['  ', '角色名不能为空'],
  ])('refuses to rename a card to %j', async (bad, problem) => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '张老汉' }));
    const dialog = screen.getByTestId('card-dialog');
    const name = within(dialog).getByLabelText(/角色名/) as HTMLInputElement;
    fireEvent.change(name, { target: { value: bad } });
    fireEvent.blur(name);
    expect(within(dialog).getByTestId('card-name-problem').textContent).toContain(problem);
    expect(name.value).toBe(bad);
    // The appearance still saves on its own.
    const appearance = within(dialog).getByLabelText(/外貌描述串/);
    fireEvent.change(appearance, { target: { value: '花白短发，驼背' } });
    fireEvent.blur(appearance);
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/character-cards/c1', { appearance: '花白短发，驼背' }));
    expect(api.patch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['binding a voice', (dialog: HTMLElement) => fireEvent.change(within(dialog).getByLabelText(/音色绑定/), { target: { value: 'v1' } })],
    ['removing an image', (dialog: HTMLElement) => fireEvent.click(within(dialog).getAllByRole('button', { name: '摘掉' })[1])],
    ['deleting the card', (dialog: HTMLElement) => {
      fireEvent.click(within(dialog).getByRole('button', { name: '删除角色' }));
      fireEvent.click(within(dialog).getByRole('button', { name: '确认删除' }));
    }],
  ])('shows a failure of %s inside the open dialog', async (_, act) => {
    api.patch.mockRejectedValueOnce(new Error('磁盘已满'));
    api.delete.mockRejectedValueOnce(new Error('磁盘已满'));
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '王阿姨' }));
    const dialog = screen.getByTestId('card-dialog');
    act(dialog);
    await within(dialog).findByText('磁盘已满');
  });

  it('binds a voice and reports a deleted source', async () => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '李队长' }));
    const dialog = screen.getByTestId('card-dialog');
    expect(within(dialog).getByTestId('voice-hint').textContent).toBe('音源已不存在，请重新绑定');
    const select = within(dialog).getByLabelText(/音色绑定/) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['不绑 · R7 原生人声', '\u2068老王\u2069 · 15s · \u2068东北话\u2069']);
    fireEvent.change(select, { target: { value: 'v1' } });
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/character-cards/c3', { voiceSourceId: 'v1' }));
  });

  it('deletes the open card from its dialog, which then closes', async () => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '张老汉' }));
    const dialog = screen.getByTestId('card-dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: '删除角色' }));
    expect(within(dialog).getByText('仅删卡，素材库里的图保留')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: '确认删除' }));
    await waitFor(() => expect(screen.queryByTestId('card-dialog')).toBeNull());
    expect(api.delete).toHaveBeenCalledWith('/character-cards/c1');
    expect(screen.queryByRole('button', { name: '张老汉' })).toBeNull();
  });

  it('deletes from the tile after a confirmation that one card at a time holds and a double click does not give', async () => {
    renderList();
    await screen.findByText('王阿姨');
    const bar = (name: string) => within(tile(name)).getByTestId('tile-bar');
    fireEvent.click(within(bar('张老汉')).getByRole('button', { name: '删除这张卡' }), { detail: 1 });
    fireEvent.click(within(bar('张老汉')).getByRole('button', { name: '确认删除' }), { detail: 2 });
    expect(api.delete).not.toHaveBeenCalled();
    expect(within(bar('张老汉')).queryByRole('button', { name: '出图' })).toBeNull();

    // marking another card moves the mark; cancelling ends it
    fireEvent.click(within(bar('王阿姨')).getByRole('button', { name: '删除这张卡' }));
    expect(within(bar('张老汉')).queryByRole('button', { name: '确认删除' })).toBeNull();
    fireEvent.click(within(bar('王阿姨')).getByRole('button', { name: '取消' }));
    expect(within(bar('王阿姨')).getByRole('button', { name: '出图' })).toBeTruthy();

    fireEvent.click(within(bar('李队长')).getByRole('button', { name: '删除这张卡' }));
    fireEvent.click(within(bar('李队长')).getByRole('button', { name: '确认删除' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: '李队长' })).toBeNull());
    expect(api.delete.mock.calls).toEqual([['/character-cards/c3']]);
    expect(screen.queryByTestId('card-dialog')).toBeNull();
  });

  it('uploads a photo into the dialog and reports a reply without a path there', async () => {
    api.upload.mockResolvedValueOnce({ files: [] });
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '李队长' }));
    const dialog = screen.getByTestId('card-dialog');
    fireEvent.change(within(dialog).getByTestId('card-photo-input'), { target: { files: [new File(['x'], ' .png')] } });
    await within(dialog).findByText('上传成功但未拿到图片路径');
    expect(api.upload.mock.calls[0][0]).toBe(`/assets/upload?type=character&name=${encodeURIComponent('李队长-定妆')}`);

    api.upload.mockResolvedValueOnce({ files: [{ path: 'new.png' }] });
    fireEvent.change(within(dialog).getByTestId('card-photo-input'), { target: { files: [new File(['x'], '侧脸.jpg')] } });
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/character-cards/c3', { images: [{ path: 'd.png' }, { path: 'new.png' }] }));
  });
});

describe('image checks before upload', () => {
  it('refuses a photo of another kind in the dialog, and a new card from one in the list', async () => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '李队长' }));
    const dialog = screen.getByTestId('card-dialog');
    fireEvent.change(within(dialog).getByTestId('card-photo-input'), { target: { files: [new File(['x'], '动图.gif', { type: 'image/gif' })] } });
    await within(dialog).findByText('「\u2068动图.gif\u2069」：只能上传图片文件（png、jpg、jpeg、webp）');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));

    fireEvent.change(screen.getByTestId('create-card-input'), { target: { files: [new File(['x'], '简历.pdf', { type: 'application/pdf' })] } });
    await screen.findByText('「\u2068简历.pdf\u2069」：只能上传图片文件（png、jpg、jpeg、webp）');
    expect(screen.queryByTestId('create-card-dialog')).toBeNull();
    expect(api.upload).not.toHaveBeenCalled();
  });
});

describe('the photo card dialog through the list', () => {
  it.each([['主角'], ['角色 2'], ['（路人）']])('refuses the placeholder name %s', async (bad) => {
    renderList();
    await screen.findByText('王阿姨');
    fireEvent.change(screen.getByTestId('create-card-input'), { target: { files: [new File(['x'], `${bad}.png`)] } });
    const dialog = await screen.findByTestId('create-card-dialog');
    expect(within(dialog).getByText(`「${bad}」这类占位名不能用 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜`)).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: '上传并建卡' })).toHaveProperty('disabled', true);
  });

  it('refuses an empty name and creates a card from a good one, first in the list', async () => {
    api.upload.mockResolvedValueOnce({ files: [{ path: 'library/zhang.png' }] });
    renderList();
    await screen.findByText('王阿姨');
    fireEvent.change(screen.getByTestId('create-card-input'), { target: { files: [new File(['x'], '.png')] } });
    const dialog = await screen.findByTestId('create-card-dialog');
    const create = within(dialog).getByRole('button', { name: '上传并建卡' });
    expect(create).toHaveProperty('disabled', true);
    expect(within(dialog).getByText('姓氏 + 身份最稳（如「张老汉」「王阿姨」）')).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('角色名（分镜里用的称呼）'), { target: { value: ' 赵大爷 ' } });
    fireEvent.change(within(dialog).getByLabelText(/外貌描述串/), { target: { value: ' 光头 ' } });
    fireEvent.click(create);
    await waitFor(() => expect(screen.queryByTestId('create-card-dialog')).toBeNull());
    expect(api.upload.mock.calls[0][0]).toBe(`/assets/upload?type=character&name=${encodeURIComponent('赵大爷-定妆')}`);
    expect(api.post).toHaveBeenCalledWith('/character-cards', {
      name: '赵大爷',
      appearance: '光头',
      images: [{ path: 'library/zhang.png', remark: '本地上传' }],
    });
    expect(screen.getAllByTestId('card-tile')[0].textContent).toContain('赵大爷');
  });

  it('keeps the dialog open and shows the message inside it when creating fails', async () => {
    api.upload.mockRejectedValueOnce(new Error('只能上传图片文件'));
    renderList();
    await screen.findByText('王阿姨');
    fireEvent.change(screen.getByTestId('create-card-input'), { target: { files: [new File(['x'], '张老汉.png')] } });
    const dialog = await screen.findByTestId('create-card-dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: '上传并建卡' }));
    await within(dialog).findByText('只能上传图片文件');
    expect(screen.getByTestId('create-card-dialog')).toBeTruthy();
  });
});
