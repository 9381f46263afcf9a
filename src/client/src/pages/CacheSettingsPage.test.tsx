import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { CacheSettingsPage } from './CacheSettingsPage';
import type { CacheDirInfo, OutputDirInfo } from './CacheSettingsPage/cache';
import { deferred } from '@/test/held';

const api = vi.hoisted(() => ({ get: vi.fn(), put: vi.fn(), post: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api }));

const cacheInfo = (over: Partial<CacheDirInfo> = {}): CacheDirInfo => ({
  dir: '/w/cache',
  isDefault: true,
  totalFiles: 3,
  totalSizeBytes: 2048,
  subdirs: [
    { key: 'render', label: '渲染缓存', relativePath: 'ov-render-cache', fileCount: 3, sizeBytes: 2048, description: '渲染结果' },
    { key: 'tmp', label: '临时文件', relativePath: 'ov-temp', fileCount: 0, sizeBytes: 0, description: '中间文件' },
  ],
  ...over,
});
const outputInfo: OutputDirInfo = { dir: '/w/out', isDefault: false, folders: 1, fileCount: 2, sizeBytes: 10 };

beforeEach(() => {
  api.get.mockImplementation(async (path: string) => (path === '/cache/dir' ? cacheInfo() : outputInfo));
});

async function renderLoaded() {
  render(<CacheSettingsPage />);
  await screen.findByText('共 3 个文件 · 2.0 KB');
  return {
    cacheField: screen.getByLabelText('缓存目录') as HTMLInputElement,
    outputField: screen.getByLabelText('成片存储目录') as HTMLInputElement,
    cacheSection: screen.getByText('缓存目录', { selector: 'h2' }).closest('section')!,
  };
}

describe('CacheSettingsPage', () => {
  it('saves a new cache folder as typed and shows the index notice', async () => {
    api.put.mockResolvedValue({ info: cacheInfo({ dir: '/x', isDefault: false }), clearedEntries: 12 });
    const { cacheField, cacheSection } = await renderLoaded();
    const save = within(cacheSection).getByRole('button', { name: '保存' });
    expect(save).toHaveProperty('disabled', true);
    // Restoring is impossible while the folder already is the default.
    expect(within(cacheSection).getByRole('button', { name: '恢复默认' })).toHaveProperty('disabled', true);

    fireEvent.change(cacheField, { target: { value: ' /w/cache ' } });
    expect(save).toHaveProperty('disabled', true);
    fireEvent.change(cacheField, { target: { value: ' /x ' } });
    fireEvent.click(save);

    await screen.findByText('缓存目录已更新。旧目录中的文件未搬移、保留在原处；渲染缓存索引已重建（清理 12 条）。');
    expect(api.put).toHaveBeenCalledWith('/cache/dir', { dir: ' /x ' });
    expect(cacheField.value).toBe('/x');
  });

  it('restores the output folder default and keeps typed text after a refusal', async () => {
    const { outputField } = await renderLoaded();
    api.put.mockRejectedValueOnce(new Error('必须是绝对路径'));
    fireEvent.change(outputField, { target: { value: 'relative' } });
    fireEvent.click(within(outputField.closest('section')!).getByRole('button', { name: '保存' }));
    await screen.findByText('必须是绝对路径');
    expect(outputField.value).toBe('relative');

    api.put.mockResolvedValueOnce({ ...outputInfo, dir: '/w/成片', isDefault: true });
    fireEvent.click(screen.getByTitle('恢复到「工作区/成片」'));
    await screen.findByText('已恢复默认成片位置。旧目录中的成片保留在原处，可在资源管理器里自行处理。');
    expect(api.put).toHaveBeenLastCalledWith('/cache/output-dir', { dir: '' });
    expect(screen.queryByText('必须是绝对路径')).toBeNull();
  });

  it('purges only on the confirm click, then reloads both infos and keeps an unsaved folder edit', async () => {
    api.post.mockResolvedValue({ files: 3, freedBytes: 1536 });
    const { cacheField } = await renderLoaded();
    const row = screen.getByTestId('subdir-render');
    expect(within(screen.getByTestId('subdir-tmp')).getByRole('button', { name: '清空' })).toHaveProperty('disabled', true);

    fireEvent.change(cacheField, { target: { value: '/unsaved' } });
    fireEvent.click(within(row).getByRole('button', { name: '清空' }));
    expect(api.post).not.toHaveBeenCalled();
    expect(within(row).getByRole('button', { name: '确认清空' }).title).toBe('清空「渲染缓存」：3 个文件 · 2.0 KB');
    fireEvent.click(screen.getByRole('button', { name: '全部清空' }));
    expect(screen.getByText('确认清空全部缓存？')).toBeTruthy();

    api.get.mockClear();
    fireEvent.click(screen.getByTestId('confirm-note').nextElementSibling as HTMLButtonElement);
    await screen.findByText('已删除 3 个文件，释放 1.5 KB');
    expect(api.post).toHaveBeenCalledWith('/cache/purge', { scope: 'all' });
    await waitFor(() => expect(api.get.mock.calls.map((c) => c[0]).sort()).toEqual(['/cache/dir', '/cache/output-dir']));
    expect(cacheField.value).toBe('/unsaved');
  });

  it.each([
    ['a sub-folder', 'render', '正在清空「渲染缓存」：3 个文件 · 2.0 KB…'],
    ['the whole cache', 'all', '正在清空整个缓存目录：3 个文件 · 2.0 KB…'],
  ])('says what a purge of %s is doing while it runs, and what it did once done', async (_case, scope, doing) => {
    const purge = deferred<{ files: number; freedBytes: number }>();
    api.post.mockReturnValueOnce(purge.promise);
    await renderLoaded();
    if (scope === 'all') fireEvent.click(screen.getByRole('button', { name: '全部清空' }));
    else fireEvent.click(within(screen.getByTestId('subdir-render')).getByRole('button', { name: '清空' }));
    fireEvent.click(screen.getByRole('button', { name: '确认清空' }));
    expect(screen.getByTestId('purge-status').textContent).toBe(doing);
    expect(screen.getByTestId('purge-status').getAttribute('role')).toBe('status');
    await act(async () => purge.resolve({ files: 3, freedBytes: 2048 }));
    await screen.findByText('已删除 3 个文件，释放 2.0 KB');
    expect(screen.queryByTestId('purge-status')).toBeNull();
  });

  it('keeps one purge armed without a time limit: another scope replaces it, "取消" ends it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await renderLoaded();
      const row = screen.getByTestId('subdir-render');
      fireEvent.click(within(row).getByRole('button', { name: '清空' }));
      act(() => void vi.advanceTimersByTime(60_000));
      expect(within(row).getByRole('button', { name: '确认清空' })).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: '全部清空' }));
      expect(within(row).queryByRole('button', { name: '确认清空' })).toBeNull();
      expect(screen.getByText('确认清空全部缓存？')).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: '取消' }));
      expect(screen.queryByText('确认清空全部缓存？')).toBeNull();
      expect(screen.getByRole('button', { name: '全部清空' })).toBeTruthy();
      expect(api.post).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps a folder typed while the first load is slow, and saves it from the loaded folder', async () => {
    const first = deferred<CacheDirInfo>();
    api.get.mockImplementationOnce(() => first.promise);
    api.put.mockResolvedValue({ info: cacheInfo({ dir: '/typed', isDefault: false }), clearedEntries: 0 });
    render(<CacheSettingsPage />);
    const cacheField = screen.getByLabelText('缓存目录') as HTMLInputElement;
    fireEvent.change(cacheField, { target: { value: '/typed' } });
    await act(async () => first.resolve(cacheInfo()));
    await screen.findByText('共 3 个文件 · 2.0 KB');
    expect(cacheField.value).toBe('/typed');
    fireEvent.click(within(cacheField.closest('section')!).getByRole('button', { name: '保存' }));
    await screen.findByText('缓存目录已更新');
    expect(api.put).toHaveBeenCalledWith('/cache/dir', { dir: '/typed' });
  });

  it('does not save a folder over one changed in another window meanwhile', async () => {
    const { cacheField } = await renderLoaded();
    fireEvent.change(cacheField, { target: { value: '/mine' } });
    api.get.mockImplementation(async (path: string) => (path === '/cache/dir' ? cacheInfo({ dir: '/theirs', isDefault: false }) : outputInfo));
    fireEvent.click(within(cacheField.closest('section')!).getByRole('button', { name: '保存' }));
    const notice = await screen.findByTestId('edit-conflict');
    expect(api.put).not.toHaveBeenCalled();
    expect(cacheField.value).toBe('/mine');
    expect(within(notice).getByTestId('edit-conflict-theirs').textContent).toBe('别处的内容：/theirs');
    fireEvent.click(within(notice).getByRole('button', { name: '采用新的' }));
    expect(cacheField.value).toBe('/theirs');
    expect(api.put).not.toHaveBeenCalled();
  });

  it('disables the clear-all button for an empty cache and opens folders by key', async () => {
    api.get.mockImplementation(async (path: string) =>
      path === '/cache/dir' ? cacheInfo({ totalFiles: 0, totalSizeBytes: 0 }) : outputInfo,
    );
    api.post.mockResolvedValue(undefined);
    render(<CacheSettingsPage />);
    await screen.findByText('共 0 个文件 · 0 B');
    expect(screen.getByRole('button', { name: '全部清空' })).toHaveProperty('disabled', true);
    fireEvent.click(within(screen.getByTestId('subdir-render')).getByRole('button', { name: '打开' }));
    await waitFor(() => expect(api.post).toHaveBeenCalledWith('/cache/dir/open', { key: 'render' }));
  });
});
