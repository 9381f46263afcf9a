import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import { TasksPage } from './TasksPage';
import type { Batch } from '@/lib/types';
import { deferred, slowServer } from '@/test/held';
import { expectFirstListLoadingThenFailure, pagedList } from '@/test/taskListPages';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), delete: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api }));
const ws = vi.hoisted(() => ({ handlers: new Map<string, () => void>(), offs: [] as string[] }));
vi.mock('@/lib/ws', () => ({
  wsOn: (event: string, handler: () => void) => {
    ws.handlers.set(event, handler);
    return () => ws.offs.push(event);
  },
}));

const batch = (id: string, name: string, status = 'ready'): Batch =>
  ({ id, name, status, createdAt: '2025-03-01T10:00:00Z' }) as Batch;
let list: Batch[];

let go: (path: string) => void = () => {};
function Where() {
  go = useNavigate();
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/tasks" element={<TasksPage />}>
          <Route path=":id" element={<div>工作区</div>} />
        </Route>
        <Route path="/console" element={<div>选题</div>} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

const card = (name: string) => screen.getByText(name).closest('[data-testid="task-card"]') as HTMLElement;
const flush = () => act(async () => {});

beforeEach(() => {
  list = [batch('a', 'A 任务'), batch('b', 'B 任务', 'running'), batch('c', '', 'archived')];
  ws.handlers.clear();
  ws.offs = [];
  api.get.mockImplementation(async () => list);
  api.post.mockResolvedValue(undefined);
  api.delete.mockResolvedValue(undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('TasksPage', () => {
  // The list asks for card entries; a back end that does not know them answers whole tasks.
  it.each([
    ['card entries', true],
    ['whole tasks', false],
  ])('shows a task the same from %s', async (_, cards) => {
    list = [
      {
        ...batch('a', 'A 任务', 'failed'),
        finishedAt: '2025-03-02T10:00:00Z',
        error: { message: '第 3 镜出图失败' },
        defaults: { mode: 'short_drama', style: '', visualMode: 'i2v', resolution: { width: 720, height: 1280 }, aspectRatio: '9:16', enableTts: true },
        stats: { totalClips: 8, succeededClips: 6, actualDurationMs: 42_000, estimatedCost: 3.5, totalJobs: 2 },
        jobs: [],
      },
    ];
    const serve = pagedList(() => list);
    api.get.mockImplementation(async (path: string) => (cards ? serve(path) : list));
    renderAt('/tasks');
    await screen.findByText('A 任务');
    const shown = card('A 任务');
    for (const fact of ['片段 6/8', '成片 42s', '¥3.50', '720×1280 · 9:16', '第 3 镜出图失败', '开跑']) {
      expect(within(shown).getByText(fact)).toBeTruthy();
    }
    expect((within(shown).getByTestId('task-progress').firstChild as HTMLElement).style.width).toBe('75%');
    expect(screen.getByTestId('task-count').textContent).toBe('1 个任务');
  });

  it('a long list renders only the cards near the viewport, and the count still holds every task', async () => {
    list = Array.from({ length: 500 }, (_, i) => batch(`t${i}`, `任务 ${i}`));
    api.get.mockImplementation(pagedList(() => list));
    renderAt('/tasks');
    await screen.findByText('任务 0');
    await waitFor(() => expect(screen.getByTestId('task-count').textContent).toBe('500 个任务'));
    const shown = screen.getAllByTestId('task-card').length;
    expect(shown).toBeGreaterThan(3);
    expect(shown).toBeLessThanOrEqual(30);
    expect(screen.queryByText('任务 499')).toBeNull();
  });

  it('keeps the focused card mounted and focused while it is scrolled out of the list', async () => {
    list = Array.from({ length: 60 }, (_, i) => batch(`t${i}`, `任务 ${i}`));
    renderAt('/tasks');
    await screen.findByText('任务 0');
    const open = within(card('任务 0')).getByRole('button', { name: '任务 0' });
    act(() => open.focus());
    expect(document.activeElement).toBe(open);

    const scroller = screen.getByTestId('task-list-scroller');
    let top = 0;
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => top, set: (v: number) => (top = v) });
    act(() => {
      top = 50 * 112;
      scroller.dispatchEvent(new Event('scroll'));
    });
    await screen.findByText('任务 55');
    expect(screen.queryByText('任务 10')).toBeNull();
    expect(open.isConnected).toBe(true);
    expect(document.activeElement).toBe(open);
  });

  it('reloads on each of the four events and unsubscribes on unmount', async () => {
    const { unmount } = renderAt('/tasks');
    await screen.findByText('A 任务');
    expect([...ws.handlers.keys()].sort()).toEqual(['batch:deleted', 'batch:updated', 'clip:updated', 'job:updated']);
    list = [batch('z', '新任务')];
    await act(async () => ws.handlers.get('clip:updated')!());
    expect(screen.getByText('新任务')).toBeTruthy();
    unmount();
    expect(ws.offs.sort()).toEqual(['batch:deleted', 'batch:updated', 'clip:updated', 'job:updated']);
  });

  it('shows an unknown status raw without an action, and opens cards by click and by their open button', async () => {
    renderAt('/tasks');
    await screen.findByText('A 任务');
    const unnamed = card('未命名任务');
    expect(within(unnamed).getByText('archived')).toBeTruthy();
    expect(within(unnamed).queryByRole('button', { name: /开跑|暂停/ })).toBeNull();
    expect(screen.getByText('点左侧任务，直接在右侧打开工作区')).toBeTruthy();

    // The keyboard's way in: a real button over the name (the browser makes Enter and Space
    // its click), with the card's other buttons beside it, not inside.
    const open = within(card('B 任务')).getByRole('button', { name: 'B 任务' });
    expect(card('B 任务').getAttribute('role')).toBeNull();
    expect(open.querySelector('button')).toBeNull();
    fireEvent.click(open);
    expect(screen.getByTestId('where').textContent).toBe('/tasks/b');
    expect(open.getAttribute('aria-current')).toBe('true');
    expect(screen.getByText('工作区')).toBeTruthy();
    fireEvent.click(card('A 任务'));
    expect(screen.getByTestId('where').textContent).toBe('/tasks/a');
  });

  it('starts and pauses without opening the card, and keeps a failure on screen', async () => {
    renderAt('/tasks');
    await screen.findByText('A 任务');
    fireEvent.click(within(card('A 任务')).getByRole('button', { name: '开跑' }));
    await flush();
    expect(api.post).toHaveBeenCalledWith('/batches/a/start', {});
    expect(screen.getByTestId('where').textContent).toBe('/tasks');

    api.post.mockRejectedValueOnce(new Error('第一行\n第二行'));
    fireEvent.click(within(card('B 任务')).getByRole('button', { name: '暂停' }));
    await flush();
    expect(api.post).toHaveBeenLastCalledWith('/batches/b/cancel', {});
    expect(screen.getByRole('alert').textContent).toBe('第一行\n第二行');
  });

  it('arms delete per task for 4 s; the second click deletes and leaves the open task', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderAt('/tasks/b');
    await screen.findByText('A 任务');
    const del = (name: string) => within(card(name)).getByTitle('删除该任务及其生成的图片 / 视频 / 音频');

    fireEvent.click(del('A 任务'));
    expect(del('A 任务').textContent).toBe('确认');
    await act(async () => vi.advanceTimersByTime(3_000));
    fireEvent.click(del('B 任务'));
    expect(del('A 任务').textContent).toBe('');
    await act(async () => vi.advanceTimersByTime(1_500));
    // A's window has passed; B stays armed for its own 4 s.
    expect(del('B 任务').textContent).toBe('确认');
    await act(async () => vi.advanceTimersByTime(4_100));
    expect(del('B 任务').textContent).toBe('');
    expect(api.delete).not.toHaveBeenCalled();

    fireEvent.click(del('B 任务'));
    fireEvent.click(del('B 任务'));
    await flush();
    expect(api.delete).toHaveBeenCalledWith('/batches/b');
    expect(screen.queryByText('B 任务')).toBeNull();
    expect(screen.getByTestId('where').textContent).toBe('/tasks');
    expect(api.get).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a list reply served before the delete', 'delete'],
    ['a list reply served before the clear-all', 'clear'],
  ])('does not bring a task back from %s', async (_l, action) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderAt('/tasks');
    await screen.findByText('B 任务');
    const server = slowServer(() => list);
    api.get.mockImplementation(server.fn);
    act(() => ws.handlers.get('job:updated')!()); // served now, delivered late
    list = action === 'delete' ? list.filter((t) => t.id !== 'b') : [];
    if (action === 'delete') {
      const del = within(card('B 任务')).getByTitle('删除该任务及其生成的图片 / 视频 / 音频');
      fireEvent.click(del);
      fireEvent.click(del);
    } else {
      const clear = screen.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
      fireEvent.click(clear);
      fireEvent.click(clear);
    }
    await flush();
    expect(screen.queryByText('B 任务')).toBeNull();
    while (server.pending > 0) await act(async () => server.deliverNewest());
    expect(screen.queryByText('B 任务')).toBeNull();
  });

  it.each(['delete', 'clear'])('a double click on %s only arms it; a later click acts', async (action) => {
    renderAt('/tasks');
    await screen.findByText('B 任务');
    const button = () =>
      action === 'delete'
        ? within(card('B 任务')).getByTitle('删除该任务及其生成的图片 / 视频 / 音频')
        : screen.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
    fireEvent.click(button(), { detail: 1 });
    fireEvent.click(button(), { detail: 2 });
    await flush();
    expect(api.delete).not.toHaveBeenCalled();
    expect(button().textContent).toMatch(/确认/);
    fireEvent.click(button(), { detail: 1 });
    await flush();
    if (action === 'delete') expect(api.delete).toHaveBeenCalledWith('/batches/b');
    else expect(api.delete).toHaveBeenCalledWith('/batches', undefined, { ids: ['a', 'b', 'c'] });
  });

  it('shows the newest list when an older reply lands last', async () => {
    renderAt('/tasks');
    await screen.findByText('B 任务');
    const server = slowServer(() => list);
    api.get.mockImplementation(server.fn);
    act(() => ws.handlers.get('batch:updated')!());
    list = [batch('a', 'A 任务')];
    // A start elsewhere in the page reloads too.
    fireEvent.click(within(card('A 任务')).getByRole('button', { name: '开跑' }));
    await flush();
    act(() => ws.handlers.get('batch:deleted')!());
    while (server.pending > 0) await act(async () => server.deliverNewest());
    expect(screen.getAllByTestId('task-card').map((c) => c.dataset.taskId)).toEqual(['a']);
  });

  it('keeps clear-all for a filter that hides everything and counts all tasks', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderAt('/tasks/a');
    await screen.findByText('A 任务');
    fireEvent.change(screen.getByLabelText('搜索任务名'), { target: { value: 'nothing' } });
    expect(screen.getByText('还没有任务')).toBeTruthy();
    expect(screen.getByTestId('task-count').textContent).toBe('0 个任务');

    const clear = screen.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
    fireEvent.click(clear);
    expect(clear.textContent).toBe('确认清空 3 条？再点一次');
    await act(async () => vi.advanceTimersByTime(5_100));
    expect(clear.textContent).toBe('清空历史');

    fireEvent.click(clear);
    fireEvent.click(clear);
    await flush();
    expect(api.delete).toHaveBeenCalledWith('/batches', undefined, { ids: ['a', 'b', 'c'] });
    expect(screen.queryByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）')).toBeNull();
    expect(screen.getByTestId('where').textContent).toBe('/tasks');
  });

  it('says it is loading, then why the first list failed, instead of claiming there are no tasks', async () => {
    const first = deferred<Batch[]>();
    api.get.mockImplementationOnce(() => first.promise);
    renderAt('/tasks');
    await expectFirstListLoadingThenFailure(first, { empty: '还没有任务', arrives: 'A 任务' });

    // Once a list is on screen a failed reload keeps it and stays quiet.
    api.get.mockRejectedValueOnce(new Error('无法连接本地后台服务'));
    await act(async () => ws.handlers.get('batch:updated')!());
    await flush();
    expect(screen.getByText('A 任务')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('lists statuses in table order in the filter', async () => {
    renderAt('/tasks');
    await screen.findByText('A 任务');
    const options = within(screen.getByLabelText('状态筛选')).getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual([
      '全部状态', '草稿', '待规划', '分镜生成中', '待出片', '生产中', '已完成', '部分完成', '已暂停', '失败', '已取消',
    ]);
    fireEvent.change(screen.getByLabelText('状态筛选'), { target: { value: 'running' } });
    expect(screen.getAllByTestId('task-card').map((c) => c.dataset.taskId)).toEqual(['b']);
  });

  it('reaches every task beyond the first page: count, search and clear-all cover all 130', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    list = Array.from({ length: 130 }, (_, i) => batch(`t${130 - i}`, i === 129 ? '最早的任务' : `任务 ${130 - i}`));
    api.get.mockImplementation(pagedList(() => list));
    renderAt('/tasks');
    await waitFor(() => expect(screen.getByTestId('task-count').textContent).toBe('130 个任务'));
    fireEvent.change(screen.getByLabelText('搜索任务名'), { target: { value: '最早' } });
    expect(screen.getAllByTestId('task-card').map((c) => c.dataset.taskId)).toEqual(['t1']);

    const clear = screen.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
    fireEvent.click(clear);
    expect(clear.textContent).toBe('确认清空 130 条？再点一次');
    fireEvent.click(clear);
    await flush();
    expect(api.delete).toHaveBeenCalledWith('/batches', undefined, { ids: list.map((t) => t.id) });
    expect(screen.queryAllByTestId('task-card')).toHaveLength(0);
  });

  it('clears only the tasks it armed with: one made since stays, and the page says so', async () => {
    renderAt('/tasks/a');
    await screen.findByText('A 任务');
    const clear = screen.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
    fireEvent.click(clear);
    expect(clear.textContent).toBe('确认清空 3 条？再点一次');
    // Made elsewhere while armed: the list shows it, the armed button still names the three.
    list = [batch('new', '新来的任务'), ...list];
    await act(async () => ws.handlers.get('batch:updated')!());
    expect(screen.getByText('新来的任务')).toBeTruthy();
    expect(clear.textContent).toBe('确认清空 3 条？再点一次');

    api.delete.mockImplementationOnce(async () => {
      list = list.filter((t) => t.id === 'new');
      return { deleted: 3, kept: 1 };
    });
    fireEvent.click(clear);
    await flush();
    expect(api.delete).toHaveBeenCalledWith('/batches', undefined, { ids: ['a', 'b', 'c'] });
    expect(screen.getAllByTestId('task-card').map((c) => c.dataset.taskId)).toEqual(['new']);
    expect(screen.getByRole('status').textContent).toBe('已清空 3 条；1 条新任务不在确认的清单里，已保留');
    expect(screen.getByTestId('where').textContent).toBe('/tasks');
  });

  it('shows the first page at once; the count and clear-all wait for the whole list', async () => {
    list = Array.from({ length: 700 }, (_, i) => batch(`t${700 - i}`, `任务 ${700 - i}`));
    const serve = pagedList(() => list);
    const rest = deferred<void>();
    api.get.mockImplementation(async (path: string) => {
      if (!path.includes('offset=0')) await rest.promise;
      return serve(path);
    });
    renderAt('/tasks');
    await screen.findByText('任务 700');
    expect(screen.queryByTestId('task-count')).toBeNull();
    expect(screen.queryByTestId('list-count')).toBeNull();
    expect(screen.queryByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）')).toBeNull();
    await act(async () => rest.resolve());
    await waitFor(() => expect(screen.getByTestId('task-count').textContent).toBe('700 个任务'));
  });

  it('shows no count while the first list is on its way', async () => {
    const first = deferred<Batch[]>();
    api.get.mockImplementationOnce(() => first.promise);
    renderAt('/tasks');
    await flush();
    expect(screen.getByText('加载任务…')).toBeTruthy();
    expect(screen.queryByTestId('task-count')).toBeNull();
    expect(screen.queryByText(/\b0\b/)).toBeNull();

    await act(async () => first.resolve(list));
    expect(screen.getByTestId('task-count').textContent).toBe('3 个任务');
  });

  it.each([
    ['a delete', 'delete'],
    ['a clear-all', 'clear'],
  ])('stays on the page the user went to when %s is answered after leaving', async (_l, action) => {
    const answer = deferred<undefined>();
    api.delete.mockImplementationOnce(() => answer.promise);
    renderAt('/tasks/b');
    await screen.findByText('B 任务');
    const button = () =>
      action === 'delete'
        ? within(card('B 任务')).getByTitle('删除该任务及其生成的图片 / 视频 / 音频')
        : screen.getByTitle('删除全部任务及其生成的图片 / 视频（用户素材库保留）');
    fireEvent.click(button());
    fireEvent.click(button());
    await flush();
    expect(api.delete).toHaveBeenCalledTimes(1);

    act(() => go('/console'));
    expect(screen.getByText('选题')).toBeTruthy();
    await act(async () => answer.resolve(undefined));
    expect(screen.getByTestId('where').textContent).toBe('/console');
  });

  it('leaves another task open when the deleted one is answered after the user opened it', async () => {
    const answer = deferred<undefined>();
    api.delete.mockImplementationOnce(() => answer.promise);
    renderAt('/tasks/b');
    await screen.findByText('B 任务');
    const del = within(card('B 任务')).getByTitle('删除该任务及其生成的图片 / 视频 / 音频');
    fireEvent.click(del);
    fireEvent.click(del);
    fireEvent.click(card('A 任务'));
    await act(async () => answer.resolve(undefined));
    expect(screen.getByTestId('where').textContent).toBe('/tasks/a');
  });
});
