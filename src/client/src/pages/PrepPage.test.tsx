import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { PrepPage } from './PrepPage';
import { PrepWorkspacePage } from './PrepWorkspacePage';
import type { Batch } from '@/lib/types';
import { deferred, slowServer } from '@/test/held';
import { expectFirstListLoadingThenFailure, pagedList } from '@/test/taskListPages';

const api = vi.hoisted(() => ({ get: vi.fn(), patch: vi.fn(), post: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));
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

function renderPage(path = '/prep/n', workspace = <div>筹备工作区</div>) {
  return render(
    <MemoryRouter initialEntries={[path]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/prep" element={<PrepPage />}>
          <Route path=":id" element={workspace} />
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

  // The list asks for card entries (the needs' names and bindings); whole tasks read the same.
  it.each([
    ['card entries', true],
    ['whole tasks', false],
  ])('shows bind progress the same from %s', async (_, cards) => {
    list = [
      {
        ...list.find((t) => t.id === 'n')!,
        assetPlan: {
          needs: {
            character: [{ name: '张三', desc: '主角', shots: [0] }, { name: '李四', desc: '', shots: [] }],
            scene: [{ name: '店', desc: '', shots: [] }],
            prop: [{ name: '刀', desc: '', shots: [] }],
          },
          cast: { 张三: 'card_1', 李四: '' },
          bound: { 店: ['asset_1'], 刀: [] },
        },
      },
    ];
    const serve = pagedList(() => list);
    api.get.mockImplementation(async (path: string) => (cards ? serve(path) : list));
    renderPage();
    await screen.findByText('有清单');
    expect(within(card('有清单')).getByText('2/4')).toBeTruthy();
  });

  it('drops a task that left the listed statuses at the next event; it follows every task event', async () => {
    renderPage();
    await screen.findByText('规划中');
    expect([...ws.keys()].sort()).toEqual(['batch:deleted', 'batch:updated', 'clip:updated', 'job:updated']);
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
    await expectFirstListLoadingThenFailure(first, { empty: '没有待筹备的任务', arrives: '有清单' });
  });

  it('finds the one task due for preparation among the oldest of 130', async () => {
    list = Array.from({ length: 130 }, (_, i) => ({ id: `t${130 - i}`, name: `草稿 ${130 - i}`, status: 'draft' }) as Batch);
    list[129] = { id: 't1', name: '最早的待筹备', status: 'ready' } as Batch;
    api.get.mockImplementation(pagedList(() => list));
    renderPage('/prep');
    await screen.findByText('最早的待筹备');
    expect(screen.getByTestId('prep-count').textContent).toBe('1 条待筹备');
  });

  it('shows no count while the first list is on its way', async () => {
    const first = deferred<Batch[]>();
    api.get.mockImplementationOnce(() => first.promise);
    renderPage();
    await act(async () => {});
    expect(screen.queryByTestId('prep-count')).toBeNull();
    expect(screen.queryByTestId('list-count')).toBeNull();
    await act(async () => first.resolve(list));
    expect(screen.getByTestId('prep-count').textContent).toBe('3 条待筹备');
  });

  it('follows what the workspace beside it saves, without waiting for an event', async () => {
    const need = (name: string) => ({ name, desc: '', shots: [0] });
    let stored = {
      id: 'n',
      name: '有清单',
      status: 'ready',
      createdAt: '',
      defaults: { castRefs: [] },
      jobs: [],
      assetPlan: { needs: { scene: [need('茶馆'), need('街道')] }, cast: {}, bound: {} },
    } as unknown as Batch;
    api.get.mockImplementation(async (path: string) => {
      if (path.startsWith('/batches?')) return [{ ...stored, jobs: undefined }];
      if (path === '/batches/n') return stored;
      if (path === '/character-cards') return [];
      if (path.startsWith('/generation-jobs')) return { jobs: [] };
      if (path.startsWith('/assets?type=scene&')) {
        return { items: [{ id: 's1', name: '茶馆', remark: '', files: [{ path: 's1.png', mimeType: 'image/png' }] }] };
      }
      return { items: [] };
    });
    // The workspace binds 茶馆 by name on opening; no event tells the list.
    api.patch.mockImplementation(async (_path: string, body: object) => {
      stored = { ...stored, assetPlan: { ...stored.assetPlan!, ...body } };
      return stored;
    });
    renderPage('/prep/n', <PrepWorkspacePage />);
    await waitFor(() => expect(api.patch).toHaveBeenCalled());
    await waitFor(() => expect(screen.getByTestId('prep-status-line').textContent).toContain('已落实 1/2'));
    const listCard = document.querySelector('[data-testid="prep-card"][data-task-id="n"]') as HTMLElement;
    expect(within(listCard).getByText('1/2')).toBeTruthy();
  });
});
