import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import type { Batch, Clip, Job } from '@/lib/types';
import type { QcReport } from '@/lib/qc';
import { TaskWorkspacePage } from './TaskWorkspacePage';
import { deferred } from '@/test/held';
import { ApiFailure } from '@/lib/errors';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), patch: vi.fn(), delete: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));
const ws = vi.hoisted(() => ({ handlers: new Map<string, () => void>(), offs: [] as string[] }));
vi.mock('@/lib/ws', () => ({
  wsOn: (event: string, handler: () => void) => {
    ws.handlers.set(event, handler);
    return () => ws.offs.push(event);
  },
}));

const clip = (id: string, jobId: string, over: Partial<Clip> = {}) =>
  ({ id, jobId, index: 0, text: `台词${id}`, durationMs: 3000, motion: 'static', status: 'image_ready', visualMode: 'image_motion', data: {}, ...over }) as Clip;
const job = (id: string, title: string, clips: Clip[], status = 'ready', over: Partial<Job> = {}) => ({ id, title, topic: '', status, clips, ...over }) as Job;

let batch: Batch;
let report: QcReport | Error;
let getLog: string[];

function defaultBatch(): Batch {
  return {
    id: 'b1',
    name: '雨夜重逢',
    status: 'ready',
    createdAt: '',
    defaults: { mode: 'short_drama', recipeId: 'dialogue', style: '冷色调电影感胶片颗粒', visualMode: 'i2v', resolution: { width: 720, height: 1280 }, enableTts: false },
    stats: { totalClips: 2, succeededClips: 1, actualDurationMs: 60_000, estimatedCost: 2 },
    assetPlan: { needs: { character: [{ name: '林夏', desc: '', shots: [] }] }, cast: { 林夏: 'card-1' }, bound: { 茶馆: ['a1'] } },
    jobs: [
      job('j1', '第 3 集 重逢', [clip('c1', 'j1', { data: { speaker: '林夏' } }), clip('c2', 'j1', { index: 1 })]),
      job('j2', '', [], 'ready', { topic: '真相大白的一天' }),
    ],
  };
}

beforeEach(() => {
  batch = defaultBatch();
  report = { history: [], lessons: [] };
  getLog = [];
  ws.handlers.clear();
  ws.offs = [];
  api.get.mockImplementation(async (path: string) => {
    getLog.push(path);
    if (path === '/batches/b1') return structuredClone(batch);
    if (path === '/batches/b1/qc') {
      if (report instanceof Error) throw report;
      return report;
    }
    if (path === '/settings') throw new Error('设置读取失败');
    if (path === '/voice-sources') return [{ id: 'v1', name: '老王嗓音' }];
    if (path === '/assets?pageSize=200') return { items: [{ id: 'a1', name: '茶馆', files: [{ path: 'lib/a1.png' }] }], total: 1 };
    if (path === '/character-cards') return [{ id: 'card-1', name: '林夏', images: [{ path: 'cards/lx.png' }], voiceSourceId: 'v1' }];
    if (path === '/assets?type=scene&pageSize=200') return { items: [{ id: 'a2', name: '夜雨街口', files: [{ path: 'lib/street.png' }] }], total: 1 };
    if (path.startsWith('/assets?type=')) return { items: [], total: 0 };
    throw new Error(`unexpected GET ${path}`);
  });
  api.post.mockResolvedValue(undefined);
  api.patch.mockResolvedValue(undefined);
  api.delete.mockResolvedValue(undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

let go: (path: string) => void = () => {};
function Where() {
  go = useNavigate();
  return <div data-testid="where">{useLocation().pathname + useLocation().search}</div>;
}

async function open() {
  const view = render(
    <MemoryRouter initialEntries={['/tasks/b1']} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/tasks/:id" element={<TaskWorkspacePage />} />
        <Route path="*" element={<div />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  await act(async () => {});
  return view;
}
const flush = () => act(async () => {});
const where = () => screen.getByTestId('where').textContent;

describe('TaskWorkspacePage', () => {
  it('shows the header, the resolved recipe with its fields, the tabs and the thumbnails of bound assets', async () => {
    await open();
    expect(screen.getByRole('heading', { name: '雨夜重逢' })).toBeTruthy();
    expect(screen.getByTestId('status-badge').textContent).toBe('待出片');
    expect(screen.getByTestId('recipe-badge').textContent).toBe('对话短剧');
    expect(screen.getByText('冷色调电影感胶片颗粒…')).toBeTruthy();
    expect(screen.getByTestId('batch-figures').textContent).toBe('片段 1/2 · 1.0 分钟成片 · ¥2.00');
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['第1集 重逢', '真相大白的一天']);
    expect(screen.getAllByTestId('clip-card')).toHaveLength(2);
    // Dialogue fields on every card; the speaker's card voice names the follow option.
    expect(screen.getAllByLabelText('说话人')).toHaveLength(2);
    const followOption = (i: number) => (screen.getAllByLabelText('音源')[i] as HTMLSelectElement).options[0].textContent;
    expect(followOption(0)).toBe('跟随角色音色（\u2068老王嗓音\u2069）');
    expect(followOption(1)).toBe('跟随角色音色（视频自带）');
    expect(screen.getByText('素材筹备 1/1 · 点「筹备」可回去补')).toBeTruthy();
    expect(getLog).toContain('/assets?pageSize=200');
    expect(getLog).toContain('/character-cards');
    const tile = screen.getAllByTestId('asset-tile').find((t) => t.dataset.kind === 'character')!;
    expect(tile.dataset.state).toBe('bound');
    expect(within(tile).getByAltText('角色「林夏」').getAttribute('src')).toBe('media:cards/lx.png');
  });

  it('shows a draft raw, no tabs for one episode, and the default recipe of the mode', async () => {
    batch.status = 'draft';
    batch.defaults.recipeId = undefined;
    batch.jobs = [batch.jobs![0]];
    await open();
    expect(screen.getByTestId('status-badge').textContent).toBe('draft');
    expect(screen.queryAllByRole('tab')).toHaveLength(0);
    expect(screen.getByTestId('recipe-badge').textContent).toBe('单主角自述');
    expect(screen.queryByLabelText('说话人')).toBeNull();
  });

  it('fails the load when the quality report fails, keeping what it had', async () => {
    report = new Error('质检报告读取失败');
    await open();
    expect(screen.getByText('质检报告读取失败')).toBeTruthy();
    expect(screen.getByText('← 回分镜·出片')).toBeTruthy();

    report = { history: [], lessons: [] };
    await act(async () => ws.handlers.get('clip:updated')!());
    expect(screen.getByRole('heading', { name: '雨夜重逢' })).toBeTruthy();
    report = new Error('又失败了');
    batch.name = '不该出现';
    await act(async () => ws.handlers.get('job:updated')!());
    expect(screen.getByTestId('workspace-error').textContent).toBe('又失败了');
    expect(screen.getByRole('heading', { name: '雨夜重逢' })).toBeTruthy();
  });

  it('listens to batch, job and clip events, and stops when closed', async () => {
    const { unmount } = await open();
    expect([...ws.handlers.keys()].sort()).toEqual(['batch:updated', 'clip:updated', 'job:updated']);
    // A burst of events is one reload while one runs, and one more after it.
    const loads = () => getLog.filter((p) => p === '/batches/b1').length;
    const before = loads();
    await act(async () => {
      for (let i = 0; i < 9; i++) ws.handlers.get(i % 2 ? 'clip:updated' : 'job:updated')!();
    });
    await waitFor(() => expect(loads()).toBe(before + 2));
    unmount();
    expect(ws.offs.sort()).toEqual(['batch:updated', 'clip:updated', 'job:updated']);
  });

  it('follows a task that plans without episodes to its real status, by events and by polling', async () => {
    batch.status = 'planning';
    batch.jobs = [];
    await open();
    expect(screen.getByTestId('status-badge').textContent).toBe('分镜生成中');
    expect(screen.getByText('AI 正在拆解分镜…')).toBeTruthy();

    // Paused at batch level: only the batch event says so.
    batch.status = 'paused';
    await act(async () => ws.handlers.get('batch:updated')!());
    await waitFor(() => expect(screen.getByTestId('status-badge').textContent).toBe('已暂停'));
    expect(screen.getByRole('button', { name: '生成本集分镜' })).toHaveProperty('disabled', false);

    // Planning again; this time the failure comes without any event.
    batch.status = 'planning';
    await act(async () => ws.handlers.get('batch:updated')!());
    await waitFor(() => expect(screen.getByTestId('status-badge').textContent).toBe('分镜生成中'));
    vi.useFakeTimers();
    batch.status = 'failed';
    await act(async () => vi.advanceTimersByTime(2_500));
    vi.useRealTimers();
    await waitFor(() => expect(screen.getByTestId('status-badge').textContent).toBe('失败'));
    expect(screen.queryByText('AI 正在拆解分镜…')).toBeNull();
  });

  it('runs actions with a reload, and shows "<label>失败：<message>" on failure', async () => {
    await open();
    const loads = () => getLog.filter((p) => p === '/batches/b1').length;
    const before = loads();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '一键出片' })));
    expect(api.post).toHaveBeenLastCalledWith('/batches/b1/start', {});
    expect(loads()).toBe(before + 1);

    api.post.mockRejectedValueOnce(new Error('余额不足'));
    fireEvent.click(screen.getByRole('button', { name: '重新生成分镜' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /再点一次/ })));
    expect(api.post).toHaveBeenLastCalledWith('/batches/b1/plan', { force: true });
    expect(screen.getByTestId('workspace-error').textContent).toBe('重新生成分镜失败：余额不足');
    expect(loads()).toBe(before + 1);
    fireEvent.click(screen.getByLabelText('关闭错误'));
    expect(screen.queryByTestId('workspace-error')).toBeNull();

    // Card actions go through the same runner; quick saves are sent directly and say when they fail.
    api.patch.mockRejectedValueOnce(new Error('磁盘已满'));
    const card = screen.getAllByTestId('clip-card')[0];
    fireEvent.change(within(card).getByLabelText('运镜'), { target: { value: 'pan_left' } });
    await flush();
    expect(api.patch).toHaveBeenLastCalledWith('/batches/clips/c1', { motion: 'pan_left' });
    expect(screen.getByTestId('workspace-error').textContent).toBe('保存运镜失败：磁盘已满');
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: 'AI 重写' })));
    expect(api.post).toHaveBeenLastCalledWith('/batches/clips/rewrite', { jobId: 'j1', clipIds: ['c1'] });
  });

  it('plans an empty episode alone, naming its failure', async () => {
    batch.jobs![1] = job('j2', '第2集 真相', [], 'failed', { error: { message: '', code: 'PLAN_TIMEOUT' } });
    await open();
    fireEvent.click(screen.getAllByRole('tab')[1]);
    expect(screen.getByText('第2集 真相分镜生成失败')).toBeTruthy();
    expect(screen.getByText('PLAN_TIMEOUT')).toBeTruthy();
    expect(screen.getByText('其他集已有分镜，可切上方标签查看')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '只重规划本集' })));
    expect(api.post).toHaveBeenLastCalledWith('/batches/b1/plan', { jobIds: ['j2'] });
  });

  it('clamps the current episode when a reload brings fewer', async () => {
    await open();
    fireEvent.click(screen.getAllByRole('tab')[1]);
    expect(screen.getByText('分镜还没生成')).toBeTruthy();
    batch.jobs = [batch.jobs![0]];
    await act(async () => ws.handlers.get('job:updated')!());
    expect(screen.getAllByTestId('clip-card')).toHaveLength(2);
  });

  it('deletes on a second click within 5 s; a late second click arms again', async () => {
    await open();
    vi.useFakeTimers();
    const del = () => screen.getByRole('button', { name: /删除任务|确认删除？再点一次/ });
    fireEvent.click(del());
    expect(del().textContent).toBe('确认删除？再点一次');
    // Armed, it names the task it would delete.
    expect(del().title).toBe('删除任务「\u2068雨夜重逢\u2069」及其生成的图片 / 视频 / 音频');
    act(() => vi.advanceTimersByTime(5_001));
    expect(del().textContent).toBe('删除任务');
    fireEvent.click(del());
    expect(api.delete).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(4_000));
    await act(async () => fireEvent.click(del()));
    expect(api.delete).toHaveBeenCalledWith('/batches/b1');
    expect(where()).toBe('/tasks');
  });

  it('a delete answered after the user left keeps them where they went; a failed one shows the plain message', async () => {
    const answer = deferred<undefined>();
    api.delete.mockImplementationOnce(() => answer.promise);
    await open();
    const del = () => screen.getByRole('button', { name: /删除任务|确认删除？再点一次/ });
    fireEvent.click(del());
    fireEvent.click(del());
    expect(api.delete).toHaveBeenCalledWith('/batches/b1');
    act(() => go('/console'));
    await act(async () => answer.resolve(undefined));
    expect(where()).toBe('/console');

    act(() => go('/tasks/b1'));
    await screen.findByRole('heading', { name: '雨夜重逢' });
    api.delete.mockRejectedValueOnce(new Error('任务正在合片'));
    fireEvent.click(del());
    await act(async () => fireEvent.click(del()));
    expect(screen.getByTestId('workspace-error').textContent).toBe('任务正在合片');
    expect(del().textContent).toBe('删除任务');
    expect(where()).toBe('/tasks/b1');
  });

  it('plans again only after a second click that names what will be overwritten', async () => {
    await open();
    vi.useFakeTimers();
    const replan = () => screen.getByRole('button', { name: /重新生成分镜|再点一次/ });
    fireEvent.click(replan());
    expect(api.post).not.toHaveBeenCalled();
    expect(replan().textContent).toBe('覆盖 2 个片段？再点一次');
    expect(replan().title).toBe('重新生成会删掉现有的 2 集分镜、2 个片段，以及它们的图片、视频和所有编辑');
    act(() => vi.advanceTimersByTime(5_001));
    expect(replan().textContent).toBe('重新生成分镜');
    fireEvent.click(replan());
    await act(async () => fireEvent.click(replan()));
    expect(api.post).toHaveBeenCalledOnce();
    expect(api.post).toHaveBeenLastCalledWith('/batches/b1/plan', { force: true });
  });

  it('polls every 2.5 s only while an episode runs or plans', async () => {
    await open();
    vi.useFakeTimers();
    const loads = () => getLog.filter((p) => p === '/batches/b1').length;
    const idle = loads();
    await act(async () => vi.advanceTimersByTime(6_000));
    expect(loads()).toBe(idle);

    batch.jobs![0].status = 'running';
    batch.status = 'running';
    await act(async () => ws.handlers.get('clip:updated')!());
    const running = loads();
    await act(async () => vi.advanceTimersByTime(2_500));
    await act(async () => vi.advanceTimersByTime(2_500));
    expect(loads()).toBe(running + 2);
    expect(screen.getByRole('button', { name: '暂停' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: '一键出片' })).toBeNull();
  });

  it('warns about a failed episode check only when the latest one failed, and opens its details', async () => {
    const jobCheck = (id: string, passed: boolean) => ({
      id,
      scope: 'job',
      jobId: 'j1',
      passed,
      violations: passed ? [] : [{ ruleId: 'r', severity: 'high', blocking: true, message: '黑帧过多', tier: 'L1' }, { ruleId: 'q', severity: 'low', blocking: false, message: '略暗', tier: 'L1' }],
      metrics: { blackRatio: 0.4 },
      tiers: ['L1'],
      checkedAt: '2025-03-14T09:05:07',
    });
    report = { history: [jobCheck('x1', true), jobCheck('x2', false)], lessons: [] };
    const { unmount } = await open();
    expect(screen.getByTestId('episode-qc-bar').textContent).toContain('成片质检发现 1 项阻断级违规（共 2 项）');
    fireEvent.click(screen.getByRole('button', { name: '查看详情' }));
    expect(screen.getByRole('dialog').textContent).toContain('成片质检详情 · 第 3 集 重逢');
    unmount();

    report = { history: [jobCheck('x1', false), jobCheck('x2', true)], lessons: [] };
    await open();
    expect(screen.queryByTestId('episode-qc-bar')).toBeNull();
  });

  it('shows a clip save refused over a change not reloaded yet, tied to its box, and saves mine over it when told', async () => {
    await open();
    const card = screen.getAllByTestId('clip-card')[0];
    const text = within(card).getByLabelText('台词 / 画面描述') as HTMLTextAreaElement;
    api.patch.mockRejectedValueOnce(new ApiFailure('此内容已在别处修改', 409, clip('c1', 'j1', { text: '别处的台词' })));
    fireEvent.change(text, { target: { value: '我的台词' } });
    await act(async () => fireEvent.blur(text));
    expect(api.patch).toHaveBeenLastCalledWith('/batches/clips/c1', { text: '我的台词', base: { text: '台词c1' } });
    const notice = within(card).getByTestId('edit-conflict');
    expect(within(notice).getByTestId('edit-conflict-theirs').textContent).toBe('别处的内容：别处的台词');
    expect(text.value).toBe('我的台词');
    expect(text.getAttribute('aria-invalid')).toBe('true');
    expect(text.getAttribute('aria-describedby')).toBe(notice.id);

    await act(async () => fireEvent.click(within(notice).getByRole('button', { name: '保留我的' })));
    expect(api.patch).toHaveBeenLastCalledWith('/batches/clips/c1', { text: '我的台词', base: { text: '别处的台词' } });
    expect(within(card).queryByTestId('edit-conflict')).toBeNull();
    expect(text.hasAttribute('aria-invalid')).toBe(false);
    expect(text.hasAttribute('aria-describedby')).toBe(false);
  });

  it('takes a library keyframe by sending only that key, so an edit saved just before stays', async () => {
    batch.jobs![0].clips![0].data = { motionScript: '推门', entryState: '门外' };
    await open();
    const card = screen.getAllByTestId('clip-card')[0];
    const script = within(card).getByLabelText('动作脚本');
    fireEvent.change(script, { target: { value: '推门 → 停步' } });
    fireEvent.blur(script);
    expect(api.patch).toHaveBeenLastCalledWith('/batches/clips/c1', {
      data: { motionScript: '推门 → 停步' },
      base: { data: { motionScript: '推门' } },
    });

    // The page has not reloaded since the edit: its copy of the clip still holds the old script.
    fireEvent.click(within(card).getByRole('button', { name: '选素材库图' }));
    const picture = await screen.findByAltText('夜雨街口');
    await act(async () => fireEvent.click(picture));
    expect(api.patch).toHaveBeenLastCalledWith('/batches/clips/c1', { data: { keyframeSource: 'asset:lib/street.png' } });
    expect(api.post).toHaveBeenLastCalledWith('/batches/clips/c1/image', {});
  });

  it('opens the review page from a clip badge and binds a character need batch-wide', async () => {
    report = { history: [{ id: 'q', scope: 'clip', clipId: 'c2', passed: true, violations: [], metrics: {}, tiers: ['L1'], checkedAt: '' }], lessons: [] };
    await open();
    const card = screen.getAllByTestId('clip-card')[0];
    fireEvent.click(within(card).getByText('更换'));
    await flush();
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('已选')).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: '确定' })));
    expect(api.patch).toHaveBeenLastCalledWith('/batches/b1/asset-plan', { cast: { 林夏: 'card-1' } });

    fireEvent.click(screen.getByTestId('qc-badge'));
    expect(where()).toBe('/clips/b1?clip=c2');
  });
});
