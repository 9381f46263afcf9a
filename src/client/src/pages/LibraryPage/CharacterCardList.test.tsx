import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { CharacterCard, GenerationJob, VoiceSource } from '@/lib/types';
import { CharacterCardList } from './CharacterCardList';
import { PORTRAIT_PROMPT_SUFFIX } from './cardRules';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), patch: vi.fn(), delete: vi.fn(), upload: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));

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
  api.patch.mockImplementation(async (path: string, body: Partial<CharacterCard>) => {
    const id = path.split('/').pop();
    return { ...cards.find((c) => c.id === id)!, ...body };
  });
  api.post.mockImplementation(async (path: string, body: Partial<CharacterCard>) => {
    if (path === '/character-cards') return { id: 'c9', voiceSourceId: '', ...body };
    return cards.find((c) => path.includes(c.id));
  });
  api.delete.mockResolvedValue(undefined);
  URL.createObjectURL = vi.fn(() => 'blob:photo') as unknown as typeof URL.createObjectURL;
  URL.revokeObjectURL = vi.fn() as unknown as typeof URL.revokeObjectURL;
});

const tile = (name: string) => screen.getByRole('button', { name });
const renderList = (keyword = '') => {
  const onCount = vi.fn();
  render(<CharacterCardList keyword={keyword} refreshKey={0} onCount={onCount} onGenerate={() => {}} />);
  return onCount;
};

describe('CharacterCardList', () => {
  it('shows tiles with their status lines, the failed job line, and generates without a reference when imageless', async () => {
    const onCount = renderList();
    await screen.findByText('待出图 · 定妆照 0/3');
    expect(onCount).toHaveBeenLastCalledWith(3);
    expect(within(tile('张老汉')).getByText('缺定妆照')).toBeTruthy();
    expect(within(tile('王阿姨')).getByText('音色已绑 · 定妆照 3/3')).toBeTruthy();
    expect(within(tile('李队长')).getByText('定妆照 1/3 · 音源失效')).toBeTruthy();
    await screen.findByText('「李队长」定妆照生成失败：原因未知（可重试）');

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

  it('filters by name or appearance and says when nothing matches', async () => {
    renderList('卷发');
    await screen.findByText('王阿姨');
    expect(screen.getAllByTestId('card-tile')).toHaveLength(1);
  });

  it('says when the keyword matches no card', async () => {
    renderList('无此人');
    await screen.findByText('没有「无此人」匹配的角色 —— 名字或外貌串都搜不到');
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
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/character-cards/c1', { name: '张老汉', appearance: '花白短发，驼背' }));
    fireEvent.blur(appearance);
    expect(api.patch).toHaveBeenCalledTimes(1);
  });

  it('binds a voice and reports a deleted source', async () => {
    renderList();
    fireEvent.click(await screen.findByRole('button', { name: '李队长' }));
    const dialog = screen.getByTestId('card-dialog');
    expect(within(dialog).getByTestId('voice-hint').textContent).toBe('音源已不存在，请重新绑定');
    const select = within(dialog).getByLabelText(/音色绑定/) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['不绑 · R7 原生人声', '老王 · 15s · 东北话']);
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

describe('CreateCardDialog through the list', () => {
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

  it('keeps the dialog open and shows the message in the list when creating fails', async () => {
    api.upload.mockRejectedValueOnce(new Error('只能上传图片文件'));
    renderList();
    await screen.findByText('王阿姨');
    fireEvent.change(screen.getByTestId('create-card-input'), { target: { files: [new File(['x'], '张老汉.png')] } });
    fireEvent.click(within(await screen.findByTestId('create-card-dialog')).getByRole('button', { name: '上传并建卡' }));
    await screen.findByText('只能上传图片文件');
    expect(screen.getByTestId('create-card-dialog')).toBeTruthy();
  });
});
