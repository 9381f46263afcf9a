import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryPage } from './MemoryPage';
import type { MemoryOverview } from './MemoryPage/memory';
import { deferred } from '@/test/held';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), patch: vi.fn(), delete: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api }));

let overview: MemoryOverview;

beforeEach(() => {
  overview = {
    items: [{ key: 'pref/ratio#1', value: '9:16 竖屏', note: '只做竖屏', category: 'preference', weight: 5, hits: 2 }],
    stats: { total: 1, lastUpdatedMs: 0 },
    sync: { bound: false, email: '', rev: 0, lastSyncMs: 0, lastError: '' },
  };
  api.get.mockImplementation(async (path: string) => {
    if (path === '/memory') return overview;
    if (path === '/memory/preview') return { chars: 0, block: '' };
    throw new Error(`unexpected ${path}`);
  });
  api.post.mockResolvedValue(undefined);
  api.patch.mockResolvedValue(undefined);
  api.delete.mockResolvedValue(undefined);
});

describe('MemoryPage', () => {
  it('lists items with their marks and the never-updated badge', async () => {
    render(<MemoryPage />);
    const item = await screen.findByTestId('memory-item');
    expect(screen.getByText('共 1 条 · 更新于 —')).toBeTruthy();
    expect(within(item).getByText('只做竖屏')).toBeTruthy();
    expect(within(item).getByText('重要')).toBeTruthy();
    expect(within(item).getByText('pref/ratio#1 · 已生效 2 次')).toBeTruthy();
    expect(within(screen.getByTestId('memory-group-preference')).getByText('1 条')).toBeTruthy();
  });

  it('binds with the account as typed once the password has 6 characters', async () => {
    api.post.mockResolvedValueOnce({ restored: 0, email: 'me@x.cn' });
    render(<MemoryPage />);
    await screen.findByTestId('memory-item');
    const bind = screen.getByRole('button', { name: '开启同步' });
    fireEvent.change(screen.getByLabelText('同步账号'), { target: { value: ' me@x.cn ' } });
    fireEvent.change(screen.getByLabelText('同步密码'), { target: { value: '12345' } });
    expect(bind).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('同步密码'), { target: { value: '123456' } });
    expect(bind).toHaveProperty('disabled', false);

    overview = { ...overview, sync: { bound: true, email: 'me@x.cn', rev: 1, lastSyncMs: 0, lastError: '网络断了' } };
    fireEvent.click(bind);
    await screen.findByText('同步已开启（账号 me@x.cn）。本机记忆已加密上传，换设备输同一账号即可带走。');
    expect(api.post).toHaveBeenCalledWith('/memory/sync/bind', { email: ' me@x.cn ', password: '123456' });
    expect(screen.getByText('上次同步失败：网络断了')).toBeTruthy();
    expect(screen.getByText('已开启')).toBeTruthy();
  });

  it('keeps both fields after a failed bind', async () => {
    api.post.mockRejectedValueOnce(new Error('请输入正确的邮箱或手机号'));
    render(<MemoryPage />);
    await screen.findByTestId('memory-item');
    fireEvent.change(screen.getByLabelText('同步账号'), { target: { value: 'bad' } });
    fireEvent.change(screen.getByLabelText('同步密码'), { target: { value: 'secret1' } });
    fireEvent.click(screen.getByRole('button', { name: '开启同步' }));
    await screen.findByText('请输入正确的邮箱或手机号');
    expect((screen.getByLabelText('同步密码') as HTMLInputElement).value).toBe('secret1');
    expect((screen.getByLabelText('同步账号') as HTMLInputElement).value).toBe('bad');
  });

  it('adds without an empty note, edits with an empty note, forgets in one click', async () => {
    render(<MemoryPage />);
    await screen.findByTestId('memory-item');

    fireEvent.click(screen.getByRole('button', { name: '手动添加' }));
    fireEvent.change(screen.getByLabelText('键'), { target: { value: ' taste.color ' } });
    fireEvent.change(screen.getByLabelText('分类'), { target: { value: 'taste' } });
    fireEvent.change(screen.getByLabelText('值'), { target: { value: ' 暖色调 ' } });
    fireEvent.click(screen.getByRole('button', { name: '保存这条' }));
    await screen.findByText('已添加');
    expect(api.post).toHaveBeenCalledWith('/memory', { key: 'taste.color', value: '暖色调', category: 'taste' });
    expect(screen.queryByTestId('memory-add')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '改' }));
    fireEvent.change(screen.getByLabelText('编辑说明'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await screen.findByText('已保存');
    expect(api.patch).toHaveBeenCalledWith('/memory/pref%2Fratio%231', { value: '9:16 竖屏', note: '' });

    fireEvent.click(screen.getByRole('button', { name: '忘掉' }));
    await screen.findByText('已忘记这条（其他设备同步后会一起删掉）');
    expect(api.delete).toHaveBeenCalledWith('/memory/pref%2Fratio%231');
  });

  it('shows the empty preview text and then offers to regenerate', async () => {
    render(<MemoryPage />);
    await screen.findByTestId('memory-item');
    fireEvent.click(screen.getByRole('button', { name: '查看' }));
    await screen.findByText('（还没有任何记忆，所以本轮不注入任何内容）');
    await waitFor(() => expect(screen.getByRole('button', { name: '重新生成' })).toBeTruthy());
  });

  it('shows the bind form when the first load failed, and the failure where the items go', async () => {
    api.get.mockRejectedValueOnce(new Error('后端没响应'));
    render(<MemoryPage />);
    expect((await screen.findByTestId('load-failed')).textContent).toContain('记忆加载失败：后端没响应');
    expect(screen.getByRole('button', { name: '开启同步' })).toBeTruthy();
    expect(screen.queryByText(/还没有任何记忆。/)).toBeNull();
  });

  it('closes an edit form only on its own save: editing item 2 while item 1 saves keeps item 2 open', async () => {
    overview.items.push({ key: 'taste.tone', value: '温情', category: 'taste', weight: 1, hits: 0 });
    const save = deferred<void>();
    api.patch.mockReturnValueOnce(save.promise);
    render(<MemoryPage />);
    await screen.findByText('温情');
    const [first, second] = screen.getAllByTestId('memory-item');
    fireEvent.click(within(first).getByRole('button', { name: '改' }));
    fireEvent.change(screen.getByLabelText('编辑值'), { target: { value: '16:9 横屏' } });
    fireEvent.click(within(first).getByRole('button', { name: '保存' }));
    expect(api.patch).toHaveBeenCalledWith('/memory/pref%2Fratio%231', { value: '16:9 横屏', note: '只做竖屏' });

    fireEvent.click(within(second).getByRole('button', { name: '改' }));
    fireEvent.change(screen.getByLabelText('编辑值'), { target: { value: '温情，带点幽默' } });
    save.resolve();
    await screen.findByText('已保存');
    expect(screen.getByLabelText('编辑值')).toHaveProperty('value', '温情，带点幽默');
    expect(within(screen.getAllByTestId('memory-item')[1]).getByLabelText('编辑值')).toBeTruthy();
  });
});
