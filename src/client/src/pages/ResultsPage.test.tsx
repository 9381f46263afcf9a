import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { ResultsPage } from './ResultsPage';
import type { Batch } from '@/lib/types';
import type { EpisodeOutput } from './ResultsPage/results';
import { slowServer } from '@/test/held';
import { pagedList } from '@/test/taskListPages';

const api = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p: string) => (p ? `media:${p}` : undefined) }));
/** Every handler of each event, called together like the channel does. */
const ws = vi.hoisted(() => {
  const handlers = new Map<string, Set<() => void>>();
  return {
    keys: () => handlers.keys(),
    clear: () => handlers.clear(),
    get: (event: string) => () => handlers.get(event)?.forEach((h) => h()),
    on(event: string, handler: () => void) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)?.delete(handler);
    },
  };
});
vi.mock('@/lib/ws', () => ({ wsOn: ws.on }));

let tasks: Batch[];
const page = (list: Batch[], path: string) => pagedList(() => list)(path);
let outputs: EpisodeOutput[];
let failOutputs: Error | null;

beforeEach(() => {
  ws.clear();
  failOutputs = null;
  tasks = [
    { id: 'a', name: '甲 空任务', status: 'running', stats: { totalClips: 6, succeededClips: 2 } },
    { id: 'b', name: '乙 成片', status: 'succeeded', stats: { totalJobs: 3 } },
  ] as Batch[];
  outputs = [
    {
      batchId: 'b', batchName: '乙 成片', jobId: 'j1', title: '', episodeIndex: 1, episodeTotal: 3,
      actualDurationMs: 65_000, finishedAt: '2025-04-01T12:00:00Z', output: { path: 'o/1.mp4', name: '01-开场.mp4', sizeBytes: 2_097_152 },
    },
  ];
  api.get.mockImplementation(async (path: string) => {
    if (path.startsWith('/batches?')) return page(tasks, path);
    if (failOutputs) throw failOutputs;
    return outputs;
  });
});

function renderPage() {
  return render(
    <MemoryRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <ResultsPage />
    </MemoryRouter>,
  );
}

const entry = (id: string) => screen.getAllByTestId('result-task').find((e) => e.dataset.taskId === id)!;

describe('ResultsPage', () => {
  it('selects the first task with outputs and previews an episode', async () => {
    renderPage();
    expect(screen.getByText('加载成片…')).toBeTruthy();
    await screen.findByTestId('episode-card');
    expect(screen.getByTestId('results-summary').textContent).toContain('2 个任务 · 1 集成片');
    expect(entry('b').className).toContain('border-primary');
    expect(within(entry('b')).getByText('已出 1/3')).toBeTruthy();
    expect(within(entry('a')).getByText('已出 0/0')).toBeTruthy();

    const cardEl = screen.getByTestId('episode-card');
    expect(within(cardEl).getByText('第 1 集 / 共 3 集')).toBeTruthy();
    expect(within(cardEl).getByText('1m05s')).toBeTruthy();
    expect(within(cardEl).getByText('第 1 集')).toBeTruthy();
    expect(cardEl.querySelector('video')!.getAttribute('src')).toBe('media:o/1.mp4#t=0.1');

    fireEvent.click(cardEl);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('乙 成片', { selector: 'h2' })).toBeTruthy();
    expect(within(dialog).getByText('01-开场.mp4')).toBeTruthy();
    expect(dialog.querySelector('video')!.getAttribute('src')).toBe('media:o/1.mp4');
    fireEvent.click(within(dialog).getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('moves the selection with the search and explains an empty pane', async () => {
    renderPage();
    await screen.findByTestId('episode-card');
    const search = screen.getByLabelText('搜索任务名');
    fireEvent.change(search, { target: { value: '甲' } });
    expect(entry('a').className).toContain('border-primary');
    expect(screen.getByText('这个任务还没有成片')).toBeTruthy();
    expect(screen.getByText('分镜 2/6 片段已就绪 —— 出片完成后会自动出现在这里')).toBeTruthy();

    fireEvent.change(search, { target: { value: '丙' } });
    expect(screen.getByText('没有匹配的任务')).toBeTruthy();
    expect(screen.getByText('左侧没有任务 —— 到「选题·投料」导入内容开始生产')).toBeTruthy();
  });

  it('keeps what it had when a reload fails and clears the error on the next success', async () => {
    renderPage();
    await screen.findByTestId('episode-card');
    failOutputs = new Error('读取成片失败');
    await act(async () => ws.get('job:updated')!());
    expect(screen.getByRole('alert').textContent).toBe('读取成片失败');
    expect(screen.getByTestId('episode-card')).toBeTruthy();
    failOutputs = null;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '刷新' })));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['the task list', (path: string) => path.startsWith('/batches?') && !path.includes('offset=0')],
    ['the outputs', (path: string) => path === '/batches/outputs'],
  ])('leaves the loading state with the failure and no count when %s fails to load', async (_, fails) => {
    api.get.mockImplementation(async (path: string) => {
      if (fails(path)) throw new Error('后端没响应');
      return path.startsWith('/batches?') ? page(tasks, path) : outputs;
    });
    tasks = Array.from({ length: 150 }, (_, i) => ({ id: `t${i}`, name: `任务 ${i}`, status: 'succeeded' }) as Batch);
    renderPage();
    expect((await screen.findByTestId('load-failed')).textContent).toContain('后端没响应');
    expect(screen.queryByTestId('results-summary')?.textContent ?? '').not.toMatch(/个任务|集成片/);
    expect(screen.queryByTestId('list-count')).toBeNull();
  });

  it('follows every task event: a task deleted elsewhere leaves at its event', async () => {
    renderPage();
    await screen.findByTestId('episode-card');
    expect([...ws.keys()].sort()).toEqual(['batch:deleted', 'batch:updated', 'clip:updated', 'job:updated']);
    tasks = tasks.filter((t) => t.id !== 'a');
    await act(async () => ws.get('batch:deleted')!());
    expect(screen.getByTestId('results-summary').textContent).toContain('1 个任务 · 1 集成片');
    expect(screen.queryByText('甲 空任务')).toBeNull();
  });

  it('leaves the loading state for the failure when the first load fails, not for an empty list', async () => {
    failOutputs = new Error('后端没响应');
    renderPage();
    expect((await screen.findByTestId('load-failed')).textContent).toContain('成片加载失败：后端没响应');
    expect(screen.queryByText('还没有任务')).toBeNull();
    expect(screen.queryByTestId('results-summary')).toBeNull();
  });

  it('keeps the newest tasks and outputs when a reload started earlier lands last', async () => {
    renderPage();
    await screen.findByTestId('episode-card');
    const server = slowServer((path) => (String(path).startsWith('/batches?') ? page(tasks, String(path)) : outputs));
    api.get.mockImplementation(server.fn);
    act(() => ws.get('job:updated')!());
    tasks = tasks.filter((t) => t.id !== 'b');
    outputs = [];
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    while (server.pending > 0) await act(async () => server.deliverNewest());
    expect(screen.getByTestId('results-summary').textContent).toContain('1 个任务 · 0 集成片');
    expect(screen.queryByText('乙 成片')).toBeNull();
  });

  it('counts and finds every task beyond the first page of the back end', async () => {
    tasks = Array.from({ length: 130 }, (_, i) => ({ id: `t${130 - i}`, name: `任务 ${130 - i}`, status: 'succeeded' }) as Batch);
    tasks[129] = { id: 't1', name: '最早的任务', status: 'succeeded' } as Batch;
    outputs = [];
    renderPage();
    await screen.findByTestId('results-summary');
    expect(screen.getByTestId('results-summary').textContent).toContain('130 个任务 · 0 集成片');
    fireEvent.change(screen.getByLabelText('搜索任务名'), { target: { value: '最早' } });
    expect(screen.getAllByTestId('result-task').map((e) => e.dataset.taskId)).toEqual(['t1']);
  });
});
