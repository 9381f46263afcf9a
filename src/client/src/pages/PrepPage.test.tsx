import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { PrepPage } from './PrepPage';
import type { Batch } from '@/lib/types';
import { deferred, slowServer } from '@/test/held';

const api = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api }));
const ws = vi.hoisted(() => new Map<string, () => void>());
vi.mock('@/lib/ws', () => ({
  wsOn: (event: string, handler: () => void) => {
    ws.set(event, handler);
    return () => ws.delete(event);
  },
}));

let list: Batch[];
beforeEach(() => {
  ws.clear();
  list = [
    { id: 'p', name: '规划中', status: 'planning' },
    { id: 'r', name: '没清单', status: 'ready' },
    {
      id: 'n',
      name: '有清单',
      status: 'ready',
      assetPlan: { needs: { character: [{ name: '张三', desc: '', shots: [] }], scene: [{ name: '店', desc: '', shots: [] }] } },
    },
    { id: 'd', name: '草稿', status: 'draft' },
  ] as Batch[];
  api.get.mockImplementation(async () => list);
});

function renderPage() {
  return render(
    <MemoryRouter initialEntries={['/prep/n']} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/prep" element={<PrepPage />}>
          <Route path=":id" element={<div>筹备工作区</div>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

const card = (name: string) => screen.getByText(name).closest('[data-testid="prep-card"]') as HTMLElement;

describe('PrepPage', () => {
  it('shows bind progress or why there is none, and leaves drafts out', async () => {
    renderPage();
    await screen.findByText('有清单');
    expect(within(card('有清单')).getByText('0/2')).toBeTruthy();
    expect(within(card('规划中')).getByText('分镜生成中，清单稍后给出')).toBeTruthy();
    expect(within(card('没清单')).getByText('AI 没给出素材清单')).toBeTruthy();
    expect(screen.queryByText('草稿')).toBeNull();
    expect(screen.getByTestId('prep-count').textContent).toBe('3 条待筹备');
    expect(screen.getByText('筹备工作区')).toBeTruthy();
    expect(card('有清单').className).toContain('border-primary');
  });

  it('drops a task that left the listed statuses at the next event, and ignores clip events', async () => {
    renderPage();
    await screen.findByText('规划中');
    expect([...ws.keys()].sort()).toEqual(['batch:deleted', 'batch:updated', 'job:updated']);
    list = list.map((t) => (t.id === 'p' ? { ...t, status: 'cancelled' } : t));
    await act(async () => ws.get('job:updated')!());
    expect(screen.queryByText('规划中')).toBeNull();
  });

  it('keeps the newest list when the reply to an earlier event lands last', async () => {
    renderPage();
    await screen.findByText('有清单');
    const server = slowServer(() => list);
    api.get.mockImplementation(server.fn);
    act(() => ws.get('job:updated')!());
    list = list.filter((t) => t.id !== 'n');
    act(() => ws.get('batch:deleted')!());
    while (server.pending > 0) await act(async () => server.deliverNewest());
    expect(screen.queryByText('有清单')).toBeNull();
    expect(screen.getByText('规划中')).toBeTruthy();
  });

  it('says it is loading, then why the first list failed, instead of claiming there is nothing to prepare', async () => {
    const first = deferred<Batch[]>();
    api.get.mockImplementationOnce(() => first.promise);
    renderPage();
    await act(async () => {});
    expect(screen.queryByText('没有待筹备的任务')).toBeNull();
    expect(screen.getByText('加载任务…')).toBeTruthy();

    await act(async () => first.reject(new Error('无法连接本地后台服务')));
    expect(screen.queryByText('没有待筹备的任务')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('无法连接本地后台服务');

    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await screen.findByText('有清单');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
