import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useNavigate } from 'react-router-dom';
import { PrepWorkspacePage } from './PrepWorkspacePage';
import type { AssetPlan, Batch, GenerationJob } from '@/lib/types';
import { deferred } from '@/test/held';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), patch: vi.fn(), upload: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));
// Uploads go through their own transport: the same stand-in answers them.
vi.mock('@/lib/uploads', async (orig) => ({ ...(await orig<typeof import('@/lib/uploads')>()), uploadForm: api.upload }));
vi.mock('@/lib/ws', () => ({ wsOn: () => () => {} }));

const need = (name: string) => ({ name, desc: '', shots: [0] });

let tasks: Record<string, Batch>;
let jobsReply: GenerationJob[];
const task = (id: string, plan: AssetPlan | null, status = 'ready'): Batch =>
  ({
    id,
    name: `任务${id}`,
    status,
    createdAt: '',
    defaults: { castRefs: [] },
    jobs: [{ id: 'j', status: 'ready', title: '第一集', topic: '' }],
    assetPlan: plan,
  }) as unknown as Batch;

beforeEach(() => {
  jobsReply = [];
  tasks = {
    t1: task('t1', {
      needs: { character: [need('张老汉')], scene: [need('茶馆'), need('街道')] },
      cast: {},
      bound: {},
    }),
  };
  api.get.mockImplementation(async (path: string) => {
    if (path.startsWith('/batches/') && path.endsWith('/audit')) return null;
    if (path.startsWith('/batches/')) return tasks[path.split('/')[2]];
    if (path === '/character-cards') return [{ id: 'c1', name: '张老汉', appearance: '', images: [] }];
    if (path === '/voice-sources') return [];
    if (path.startsWith('/generation-jobs')) return { jobs: jobsReply };
    if (path.startsWith('/assets?type=scene&')) {
      return { items: [{ id: 's1', name: '茶馆', remark: '', files: [{ path: 's1.png', mimeType: 'image/png' }] }] };
    }
    return { items: [] };
  });
  api.patch.mockImplementation(async (path: string, body: Partial<AssetPlan> & { defaults?: object }) => {
    const id = path.split('/')[2];
    const t = tasks[id];
    tasks[id] = path.endsWith('/asset-plan')
      ? { ...t, assetPlan: { ...t.assetPlan!, ...body } }
      : { ...t, defaults: { ...t.defaults, ...body.defaults } };
    return tasks[id];
  });
});

let go: (path: string) => void = () => {};
function NavHook() {
  go = useNavigate();
  return null;
}
function renderPage(path = '/prep/t1') {
  return render(
    <MemoryRouter initialEntries={[path]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <NavHook />
      <Routes>
        <Route path="/prep/:id" element={<PrepWorkspacePage />} />
        <Route path="/tasks/:id" element={<p>storyboard</p>} />
        <Route path="/other" element={<p>elsewhere</p>} />
      </Routes>
    </MemoryRouter>,
  );
}
/** The library requests went out and every reply so far has been handled. */
async function librarySettled() {
  await waitFor(() => expect(api.get.mock.calls.some((c) => String(c[0]).startsWith('/assets?type=style'))).toBe(true));
  for (let i = 0; i < 3; i++) await act(async () => {});
}
const planPatches = () => api.patch.mock.calls.filter((c) => String(c[0]).endsWith('/asset-plan'));
const needCard = (name: string) => screen.getAllByTestId('need-card').find((c) => c.dataset.need === name)!;

describe('PrepWorkspacePage automatic binding', () => {
  it('binds an untouched plan by name once per opening, and not again once touched', async () => {
    renderPage();
    await waitFor(() => expect(planPatches()).toHaveLength(1));
    expect(planPatches()[0]).toEqual(['/batches/t1/asset-plan', { bound: { 茶馆: ['s1'] }, cast: { 张老汉: 'c1' } }]);
    await waitFor(() => expect(within(needCard('茶馆')).getByLabelText('已落实')).toBeTruthy());
    expect(screen.getByTestId('prep-status-line').textContent).toBe(
      '已落实 2/3 项 · 没备齐也能开生产，只是画面一致性会打折',
    );
    // leave and come back: the plan is touched now, so nothing is sent
    act(() => go('/other'));
    act(() => go('/prep/t1'));
    await screen.findByTestId('prep-workspace');
    await librarySettled();
    expect(planPatches()).toHaveLength(1);
  });

  it('shows a failed automatic binding in the footer', async () => {
    api.patch.mockRejectedValueOnce(new Error('保存失败：磁盘已满'));
    renderPage();
    await waitFor(() => expect(planPatches()).toHaveLength(1));
    expect(await screen.findByText('保存失败：磁盘已满')).toBeTruthy();
  });

  it.each([
    ['nothing matches', { needs: { prop: [need('信物')] }, cast: {}, bound: {} }],
    ['an empty bound entry marks the plan touched', { needs: { scene: [need('茶馆')] }, bound: { 茶馆: [] } }],
  ])('sends no PATCH when %s', async (_title, plan) => {
    tasks.t1 = task('t1', plan as AssetPlan);
    renderPage();
    await screen.findByTestId('prep-workspace');
    await librarySettled();
    expect(planPatches()).toHaveLength(0);
  });
});

describe('PrepWorkspacePage actions', () => {
  beforeEach(() => {
    // touched plan: keep the automatic binding out of these tests
    tasks.t1 = task('t1', { needs: { scene: [need('茶馆'), need('街道')] }, bound: { 茶馆: ['s1'] } });
  });

  it('stores an empty picker confirmation as an empty binding', async () => {
    renderPage();
    fireEvent.click(await within(await waitFor(() => needCard('茶馆'))).findByRole('button', { name: '换一张' }));
    const picker = await screen.findByTestId('asset-picker');
    fireEvent.click((await within(picker).findAllByTestId('asset-tile'))[0]);
    await act(async () => fireEvent.click(within(picker).getByRole('button', { name: '确定' })));
    expect(planPatches()[0]).toEqual(['/batches/t1/asset-plan', { bound: { 茶馆: [] } }]);
    await waitFor(() => expect(within(needCard('茶馆')).getByText('待落实')).toBeTruthy());
  });

  it('stops the fix run at the first failure and keeps the old report', async () => {
    const report = {
      summary: { errors: 1, warnings: 2 },
      issues: [
        { level: 'error', message: '缺定妆照', fix: { action: 'regen_cast_ref', cardId: 'c1' } },
        { level: 'warning', message: '茶馆没图', fix: { action: 'gen_asset', kind: 'scene', needName: '茶馆' } },
        { level: 'warning', message: '只是提醒' },
        { level: 'warning', message: '街道没图', fix: { action: 'gen_asset', kind: 'scene', needName: '街道' } },
      ],
    };
    api.get.mockImplementation(
      ((base) => async (path: string) => (path.endsWith('/audit') ? report : base(path)))(api.get.getMockImplementation()!),
    );
    api.post.mockImplementation(async (path: string) => {
      if (path.includes('/cast-refs/')) return { ...tasks.t1, name: '已重出' };
      throw new Error('生图额度不足');
    });
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: /AI 质检/ }));
    const dialog = await screen.findByTestId('audit-dialog');
    expect(screen.getByTestId('audit-summary').textContent).toBe('1 阻断 · 2 建议优化');
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: /一键优化（3 项）/ })));
    await screen.findByText('生图额度不足');
    expect(api.post.mock.calls.map((c) => c[0])).toEqual(['/batches/t1/cast-refs/c1', '/batches/t1/asset-plan/gen/%E8%8C%B6%E9%A6%86']);
    expect(api.get.mock.calls.filter((c) => String(c[0]).endsWith('/audit'))).toHaveLength(1);
    expect(screen.getByText('已重出')).toBeTruthy();
    expect(screen.getByTestId('audit-dialog')).toBeTruthy();
    expect(screen.queryByTestId('fix-progress')).toBeNull();
  });

  it('starts production with the skip mark and moves to the storyboard', async () => {
    api.post.mockResolvedValue(undefined);
    renderPage();
    const skip = await screen.findByRole('button', { name: '跳过筹备' });
    await act(async () => fireEvent.click(skip));
    expect(api.patch).toHaveBeenCalledWith('/batches/t1/asset-plan', { skipped: true });
    expect(api.post).toHaveBeenCalledWith('/batches/t1/start', {});
    expect(await screen.findByText('storyboard')).toBeTruthy();
  });

  it('keeps production closed while planning', async () => {
    tasks.t1 = task('t1', { needs: { scene: [need('茶馆')] }, bound: { x: [] } }, 'planning');
    renderPage();
    const start = (await screen.findByRole('button', { name: /开始生产/ })) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    expect(start.title).toBe('规划完成后才能开生产');
    expect(screen.getByText('清单还在补充中（当前 1 项）')).toBeTruthy();
  });

  it('binds an uploaded lip-sync audio, taking the stored type when the local one is empty', async () => {
    api.upload.mockResolvedValue({ id: 'm', name: '歌', files: [{ path: 'bgm/歌.mp3', mimeType: 'audio/mpeg' }] });
    renderPage();
    const input = (await screen.findByTestId('lip-sync-input')) as HTMLInputElement;
    const file = new File(['abc'], '歌.final.mp3', { type: '' });
    await act(async () => fireEvent.change(input, { target: { files: [file] } }));
    expect(api.upload.mock.calls[0][0]).toBe(`/assets/upload?type=bgm&name=${encodeURIComponent('歌.final')}`);
    expect(api.patch).toHaveBeenCalledWith('/batches/t1', {
      defaults: { lipSyncAudio: { path: 'bgm/歌.mp3', name: '歌.final.mp3', sizeBytes: 3, mimeType: 'audio/mpeg' } },
    });
    expect(await screen.findByText('歌.final.mp3')).toBeTruthy();
  });

  it('reports failed generation jobs once running ones end', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      jobsReply = [{ scope: 'asset', batchId: 't1', refKey: '街道', status: 'running', label: '街道' }];
      renderPage();
      await screen.findByTestId('prep-workspace');
      expect(within(needCard('街道')).getByRole('button', { name: /生图中…/ })).toBeTruthy();
      jobsReply = [{ scope: 'asset', batchId: 't1', refKey: '街道', status: 'failed', label: '', error: '' }];
      await act(() => vi.advanceTimersByTimeAsync(4_100));
      expect((await screen.findByTestId('prep-error')).textContent).toBe('「街道」生成失败：原因未知');
      expect(within(needCard('街道')).getByRole('button', { name: /一键生图/ })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('PrepWorkspacePage per task', () => {
  const report = (cardId: string) => ({
    summary: { errors: 1, warnings: 0 },
    issues: [{ level: 'error', message: `${cardId} 缺定妆照`, fix: { action: 'regen_cast_ref', cardId } }],
  });
  const audits: Record<string, ReturnType<typeof deferred<unknown>>> = {};

  beforeEach(() => {
    tasks.t1 = task('t1', { needs: { scene: [need('茶馆')] }, bound: { 茶馆: ['s1'] } });
    tasks.t2 = task('t2', { needs: { scene: [need('街道')] }, bound: { 街道: [] } });
    const base = api.get.getMockImplementation()!;
    api.get.mockImplementation(async (path: string) => {
      const m = /^\/batches\/(\w+)\/audit$/.exec(path);
      if (!m) return base(path);
      audits[m[1]] = deferred<unknown>();
      return audits[m[1]].promise;
    });
  });

  const openTask = async (id: string) => {
    act(() => go(`/prep/${id}`));
    await screen.findByText(`任务${id}`);
  };

  it('drops the audit report of the task the user left, and never shows one task\'s report on another', async () => {
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: /AI 质检/ }));
    await openTask('t2');
    await act(async () => audits.t1.resolve(report('c1')));
    expect(screen.queryByTestId('audit-dialog')).toBeNull();
    expect(screen.getByRole('button', { name: /AI 质检/ })).toHaveProperty('disabled', false);

    // A report open on t2 does not follow the user to t1.
    fireEvent.click(screen.getByRole('button', { name: /AI 质检/ }));
    await act(async () => audits.t2.resolve(report('c2')));
    await screen.findByTestId('audit-dialog');
    await openTask('t1');
    expect(screen.queryByTestId('audit-dialog')).toBeNull();
  });

  it('a fix run of the task left sends nothing against the task shown and opens no report there', async () => {
    const cast = deferred<Batch>();
    api.post.mockImplementation(async (path: string) => (path.includes('/cast-refs/') ? cast.promise : undefined));
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: /AI 质检/ }));
    await act(async () => audits.t1.resolve(report('c1')));
    fireEvent.click(within(await screen.findByTestId('audit-dialog')).getByRole('button', { name: /一键优化/ }));
    await openTask('t2');
    expect(screen.queryByTestId('audit-dialog')).toBeNull();
    await act(async () => cast.resolve(tasks.t1));
    await waitFor(() => expect(audits.t1).toBeTruthy());
    await act(async () => audits.t1.resolve(report('c1')));
    expect(screen.queryByTestId('audit-dialog')).toBeNull();
    expect(screen.getByText('任务t2')).toBeTruthy();
    expect(api.post.mock.calls.map((c) => c[0])).toEqual(['/batches/t1/cast-refs/c1']);
  });
});

