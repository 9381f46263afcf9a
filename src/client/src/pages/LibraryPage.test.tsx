import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { Asset } from '@/lib/types';
import { deferred } from '@/test/held';
import { LibraryPage } from './LibraryPage';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), patch: vi.fn(), delete: vi.fn(), upload: vi.fn() }));
vi.mock('@/lib/api', () => ({
  localApi: api,
  mediaUrl: (p?: string) => (p ? `media:${p}` : undefined),
  apiBase: () => 'http://127.0.0.1:3100',
}));
// Uploads go through their own transport: the same stand-in answers them.
vi.mock('@/lib/uploads', async (orig) => ({ ...(await orig<typeof import('@/lib/uploads')>()), uploadForm: api.upload }));

const asset = (id: string, name: string, remark = '', files = 1): Asset => ({
  id,
  name,
  remark,
  files: Array.from({ length: files }, (_, i) => ({ path: `library/${id}-${i}.png`, mimeType: 'image/png' })),
});

let library: Record<string, { items: Asset[]; total: number }>;

beforeEach(() => {
  library = {
    outfit: { items: [asset('o1', 'abc 长衫'), asset('o2', '布鞋', '配 ABC 的人物'), asset('o3', '草帽')], total: 250 },
    scene: { items: [asset('s1', '小卖部', '', 2), asset('s2', 'ABC街')], total: 2 },
    prop: { items: [], total: 0 },
    style: { items: [], total: 0 },
  };
  api.get.mockImplementation(async (path: string) => {
    if (path === '/character-cards') return [];
    if (path === '/voice-sources') return [];
    if (path === '/generation-jobs') return { jobs: [] };
    const m = /^\/assets\?type=(\w+)&pageSize=200$/.exec(path);
    if (m) return library[m[1]];
    throw new Error(`unexpected ${path}`);
  });
  api.upload.mockResolvedValue({ id: 'new', files: [{ path: 'x' }] });
  api.patch.mockImplementation(async (_p: string, body: { name: string; remark: string }) => ({ ...asset('s1', body.name, body.remark, 2) }));
  api.delete.mockResolvedValue(undefined);
});

/** An image file of `size` bytes. */
function png(name: string, size = 1): File {
  const file = new File(['x'], name, { type: 'image/png' });
  if (size !== 1) Object.defineProperty(file, 'size', { value: size });
  return file;
}

const tab = (label: string) => screen.getByRole('tab', { name: new RegExp(label) });

describe('LibraryPage', () => {
  it('opens on characters, shows the back end total as the badge and keeps the keyword across tabs', async () => {
    render(<LibraryPage />);
    await screen.findByText(/还没有角色卡。点右上角/);
    await waitFor(() => expect(tab('角色').textContent).toBe('角色0'));
    expect(screen.getByPlaceholderText('搜角色名 / 外貌')).toBeTruthy();

    fireEvent.click(tab('服装造型'));
    await screen.findByText('共 250 项 · 点击卡片查看大图 / 改名 / 备注 / 删除');
    await waitFor(() => expect(tab('服装造型').textContent).toBe('服装造型250'));
    expect(tab('场景').textContent).toBe('场景');

    fireEvent.change(screen.getByLabelText('搜索素材'), { target: { value: ' ABC ' } });
    expect(screen.getByTestId('asset-count').textContent).toBe('搜索到 2 项（共 250 项） · 点击卡片查看大图 / 改名 / 备注 / 删除');
    expect(screen.getAllByTestId('asset-tile').map((t) => t.textContent)).toEqual(['abc 长衫点击查看 / 编辑', '布鞋配 ABC 的人物']);

    fireEvent.click(tab('场景'));
    await screen.findByText('搜索到 1 项（共 2 项） · 点击卡片查看大图 / 改名 / 备注 / 删除');
    fireEvent.change(screen.getByLabelText('搜索素材'), { target: { value: 'zzz' } });
    expect(screen.getByText('没有匹配的素材')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '清空搜索' }));
    expect(screen.getAllByTestId('asset-tile')).toHaveLength(2);
    expect(screen.getByText('2 张图')).toBeTruthy();
  });

  it('names a bare extension after the type, stops at the first failure of the back end naming it and the files left unsent, then reloads and counts', async () => {
    api.upload.mockResolvedValueOnce({}).mockRejectedValueOnce(new Error('只能上传图片文件（png、jpg、jpeg、webp）'));
    render(<LibraryPage />);
    fireEvent.click(tab('场景'));
    await screen.findByText('共 2 项 · 点击卡片查看大图 / 改名 / 备注 / 删除');
    const files = ['.png', 'b.png', 'c.png'].map((n) => new File(['x'], n, { type: 'image/png' }));
    fireEvent.change(screen.getByTestId('asset-file-input'), { target: { files } });
    await screen.findByText('已上传 1 张到场景');
    expect(screen.getAllByTestId('upload-refused').map((line) => line.textContent)).toEqual([
      '「\u2068b.png\u2069」：只能上传图片文件（png、jpg、jpeg、webp）',
      '「\u2068c.png\u2069」未上传：上一张上传失败后已停止',
    ]);
    expect(api.upload.mock.calls.map((c) => c[0])).toEqual([
      `/assets/upload?type=scene&name=${encodeURIComponent('场景')}`,
      '/assets/upload?type=scene&name=b',
    ]);
    expect(api.get.mock.calls.filter((c) => c[0] === '/assets?type=scene&pageSize=200')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: '关闭提示' }));
    expect(screen.queryByText('已上传 1 张到场景')).toBeNull();
  });

  it.each([
    ['an empty file between two good ones', [png('街口.png'), png('空白.png', 0), png('巷子.png')], ['「\u2068空白.png\u2069」是空文件，请换一个文件再试']],
    [
      'a file of another kind and an oversized one',
      [png('街口.png'), new File(['x'], '说明.pdf', { type: 'application/pdf' }), png('航拍.png', 30 * 1024 * 1024), png('巷子.png')],
      ['「\u2068说明.pdf\u2069」：只能上传图片文件（png、jpg、jpeg、webp）', '「\u2068航拍.png\u2069」有 30.0 MB，单个文件不能超过 20 MB'],
    ],
  ])('checks every file first, uploads the good ones and names each refused one: %s', async (_, files, refused) => {
    render(<LibraryPage />);
    fireEvent.click(tab('场景'));
    await screen.findByText('共 2 项 · 点击卡片查看大图 / 改名 / 备注 / 删除');
    fireEvent.change(screen.getByTestId('asset-file-input'), { target: { files } });
    await screen.findByText('已上传 2 张到场景');
    expect(api.upload.mock.calls.map((c) => c[0])).toEqual([
      `/assets/upload?type=scene&name=${encodeURIComponent('街口')}`,
      `/assets/upload?type=scene&name=${encodeURIComponent('巷子')}`,
    ]);
    expect(screen.getAllByTestId('upload-refused').map((line) => line.textContent)).toEqual(refused);
  });

  it('moves between the tabs with the arrow keys, the tab reached showing its grid', async () => {
    render(<LibraryPage />);
    await screen.findByText(/还没有角色卡。点右上角/);
    tab('角色').focus();
    fireEvent.keyDown(tab('角色'), { key: 'ArrowRight' });
    expect(document.activeElement).toBe(tab('服装造型'));
    expect(tab('服装造型').getAttribute('aria-selected')).toBe('true');
    await screen.findByTestId('asset-grid-outfit');
    fireEvent.keyDown(tab('服装造型'), { key: 'ArrowLeft' });
    fireEvent.keyDown(tab('角色'), { key: 'ArrowLeft' });
    expect(document.activeElement).toBe(tab('画面风格'));
    expect(screen.getAllByRole('tab').filter((t) => t.tabIndex === 0)).toEqual([tab('画面风格')]);
  });

  it('says file by file what an upload is sending while it goes, and nothing once it is over', async () => {
    const MB = 1024 * 1024;
    const sends = [deferred<unknown>(), deferred<unknown>()];
    const progress: ((sent: number, total: number) => void)[] = [];
    api.upload.mockImplementation((_p: string, _f: FormData, options: { onProgress: (sent: number, total: number) => void }) => {
      progress.push(options.onProgress);
      return sends[progress.length - 1].promise;
    });
    render(<LibraryPage />);
    fireEvent.click(tab('场景'));
    await screen.findByText('共 2 项 · 点击卡片查看大图 / 改名 / 备注 / 删除');
    fireEvent.change(screen.getByTestId('asset-file-input'), { target: { files: [png('街口.png', 4 * MB), png('巷子.png', 2 * MB)] } });
    const line = () => screen.getByRole('status').textContent;
    await waitFor(() => expect(line()).toBe('正在上传第 1/2 个文件「街口.png」：准备发送…'));
    act(() => progress[0](MB, 4 * MB));
    expect(line()).toBe('正在上传第 1/2 个文件「街口.png」：1.0 MB / 4.0 MB（25%）');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('25');
    act(() => progress[0](4 * MB, 4 * MB));
    expect(line()).toBe('正在上传第 1/2 个文件「街口.png」：已发送 4.0 MB，等后台存好…');
    sends[0].resolve({});
    await waitFor(() => expect(line()).toBe('正在上传第 2/2 个文件「巷子.png」：准备发送…'));
    sends[1].resolve({});
    await screen.findByText('已上传 2 张到场景');
    expect(screen.queryByTestId('upload-progress')).toBeNull();
  });

  it('refuses a single oversized file without sending anything', async () => {
    render(<LibraryPage />);
    fireEvent.click(tab('场景'));
    await screen.findByText('共 2 项 · 点击卡片查看大图 / 改名 / 备注 / 删除');
    fireEvent.change(screen.getByTestId('asset-file-input'), { target: { files: [png('航拍.png', 30 * 1024 * 1024)] } });
    await screen.findByText('「\u2068航拍.png\u2069」有 30.0 MB，单个文件不能超过 20 MB');
    expect(api.upload).not.toHaveBeenCalled();
    expect(screen.queryByText(/已上传/)).toBeNull();
  });

  it('shows a failed load of a type as failed, not as its empty box, and no count for it', async () => {
    api.get.mockImplementation(async (path: string) => {
      if (path.startsWith('/assets?type=prop')) throw new Error('数据库忙');
      return [];
    });
    render(<LibraryPage />);
    fireEvent.click(tab('道具'));
    expect((await screen.findByTestId('load-failed')).textContent).toContain('道具素材加载失败：数据库忙');
    expect(screen.queryByText('还没有道具素材')).toBeNull();
    expect(screen.queryByTestId('asset-count')).toBeNull();
    expect(tab('道具').textContent).toBe('道具');
  });

  it('saves a blank name as the stored one and a blank remark as empty, then deletes after a second click', async () => {
    render(<LibraryPage />);
    fireEvent.click(tab('场景'));
    fireEvent.click((await screen.findAllByTestId('asset-tile'))[0]);
    const dialog = screen.getByTestId('asset-detail');
    expect(screen.getByText('场景 · \u2068小卖部\u2069')).toBeTruthy();
    expect(within(dialog).getAllByRole('img')).toHaveLength(2);
    const save = within(dialog).getByRole('button', { name: '保存' });
    expect(save).toHaveProperty('disabled', true);

    fireEvent.change(within(dialog).getByLabelText('名称'), { target: { value: '  ' } });
    fireEvent.change(within(dialog).getByLabelText('备注（是谁 / 用途 / 适用剧集…）'), { target: { value: '   ' } });
    expect(save).toHaveProperty('disabled', false); // the name differs from the stored one while blank
    fireEvent.change(within(dialog).getByLabelText('备注（是谁 / 用途 / 适用剧集…）'), { target: { value: ' 县城 ' } });
    fireEvent.keyDown(within(dialog).getByLabelText('备注（是谁 / 用途 / 适用剧集…）'), { key: 'Enter' });
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/assets/s1', { name: '小卖部', remark: '县城' }));

    fireEvent.change(within(dialog).getByLabelText('名称'), { target: { value: '杂货铺' } });
    fireEvent.click(save);
    await screen.findByText('场景 · \u2068杂货铺\u2069');

    fireEvent.click(within(dialog).getByRole('button', { name: '删除' }));
    expect(within(dialog).getByText('仅移除记录，图片文件保留在工作区')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    fireEvent.click(within(dialog).getByRole('button', { name: '删除' }));
    fireEvent.click(within(dialog).getByRole('button', { name: '确认删除' }));
    await waitFor(() => expect(screen.queryByTestId('asset-detail')).toBeNull());
    expect(api.delete).toHaveBeenCalledWith('/assets/s1');
  });

  it('keeps the detail dialog as it was and says why when a save or a delete fails', async () => {
    api.patch.mockRejectedValueOnce(new Error('名称重复'));
    api.delete.mockRejectedValueOnce(new Error('素材不存在'));
    render(<LibraryPage />);
    fireEvent.click(tab('场景'));
    fireEvent.click((await screen.findAllByTestId('asset-tile'))[1]);
    const dialog = screen.getByTestId('asset-detail');
    fireEvent.change(within(dialog).getByLabelText('名称'), { target: { value: '新名' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '保存' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('名称重复');
    expect(within(dialog).getByRole('button', { name: '保存' })).toHaveProperty('disabled', false);
    expect((within(dialog).getByLabelText('名称') as HTMLInputElement).value).toBe('新名');
    expect(screen.getByText('场景 · \u2068ABC街\u2069')).toBeTruthy();

    fireEvent.click(within(dialog).getByRole('button', { name: '删除' }));
    fireEvent.click(within(dialog).getByRole('button', { name: '确认删除' }));
    await within(dialog).findByText('素材不存在');
    // back at rest, ready for another try
    expect(within(dialog).getByRole('button', { name: '删除' })).toHaveProperty('disabled', false);
  });
});
