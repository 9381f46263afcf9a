import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import type { Batch, Clip, Job } from '@/lib/types';
import { deferred } from '@/test/held';
import { ReviewPage } from './ReviewPage';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));
const ws = vi.hoisted(() => ({ handlers: new Map<string, () => void>(), offs: [] as string[] }));
vi.mock('@/lib/ws', () => ({
  wsOn: (event: string, handler: () => void) => {
    ws.handlers.set(event, handler);
    return () => ws.offs.push(event);
  },
}));

const clip = (id: string, status = 'ready', over: Partial<Clip> = {}) =>
  ({ id, jobId: 'j', index: 0, text: `台词${id}`, durationMs: 2500, motion: 'static', status, visualMode: 'i2v', video: { path: `${id}.mp4` }, ...over }) as Clip;
const job = (id: string, clips: Clip[], episodeIndex?: number) => ({ id, title: '', topic: '', status: 'succeeded', episodeIndex, clips }) as Job;

let batches: Record<string, Batch | Error>;
let list: Batch[] | Error;
let qcFails: boolean;
let play: ReturnType<typeof vi.spyOn>;
let pause: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  // jsdom has no media playback.
  play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  batches = {
    b1: {
      id: 'b1',
      name: '雨夜重逢',
      status: 'running',
      createdAt: '',
      defaults: { enableTts: true } as Batch['defaults'],
      jobs: [job('j1', [clip('a', 'image_ready'), clip('b'), clip('c')], 1), job('j2', [clip('x', 'image_ready'), clip('y')], 2)],
    },
    b0: { id: 'b0', name: '空任务', status: 'draft', createdAt: '', defaults: {} as Batch['defaults'], jobs: [] },
  };
  list = [
    { id: 'b0', name: '空任务', stats: { totalClips: 0, succeededClips: 0 } } as Batch,
    { id: 'b1', name: '雨夜重逢', stats: { totalClips: 5, succeededClips: 3 } } as Batch,
  ];
  qcFails = false;
  ws.handlers.clear();
  ws.offs = [];
  api.get.mockImplementation(async (path: string) => {
    if (path === '/batches') {
      if (list instanceof Error) throw list;
      return list;
    }
    const m = /^\/batches\/([^/]+)(\/qc)?$/.exec(path);
    if (m && m[2]) {
      if (qcFails) throw new Error('no qc');
      return { history: [], lessons: [] };
    }
    if (m) {
      const b = batches[m[1]];
      if (!b) throw new Error('任务不存在');
      if (b instanceof Error) throw b;
      return structuredClone(b);
    }
    throw new Error(`unexpected GET ${path}`);
  });
  api.post.mockResolvedValue(undefined);
});

afterEach(() => vi.useRealTimers());

function Where() {
  const l = useLocation();
  return <div data-testid="where">{l.pathname + l.search}</div>;
}

async function open(path: string) {
  const view = render(
    <MemoryRouter initialEntries={[path]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/clips" element={<ReviewPage />} />
        <Route path="/clips/:id" element={<ReviewPage />} />
        <Route path="*" element={<div />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  await act(async () => {});
  await act(async () => {});
  return view;
}
const where = () => screen.getByTestId('where').textContent;
const position = () => screen.getByTestId('viewer-position').textContent;
const key = (k: string, target: Window | Element = window) => act(() => void fireEvent.keyDown(target, { key: k }));

describe('ReviewPage', () => {
  it('opens the first batch with clips from a bare /clips, keeping the clip query and selecting it', async () => {
    await open('/clips?clip=y');
    expect(where()).toBe('/clips/b1?clip=y');
    expect(position()).toBe('片段 02 / 2');
    expect(screen.getAllByRole('tab').filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.textContent)).toContain('第2集已完成');

    // Once applied, the query no longer pulls the selection back.
    await key('ArrowLeft');
    expect(position()).toBe('片段 01 / 2');
    fireEvent.click(screen.getAllByRole('tab').find((t) => t.textContent?.startsWith('第1集'))!);
    expect(position()).toBe('片段 02 / 3'); // first ready clip of episode 1
    await act(async () => ws.handlers.get('clip:updated')!());
    expect(position()).toBe('片段 02 / 3');
  });

  it('shows the empty view when there is no batch, and words a failed list with a retry instead of searching on', async () => {
    list = [];
    const { unmount } = await open('/clips');
    expect(screen.getByText('还没有任何任务')).toBeTruthy();
    unmount();
    list = new Error('连接不上本地服务');
    await open('/clips');
    expect(screen.queryByText('正在寻找最近的审片任务…')).toBeNull();
    expect(screen.getByTestId('review-failed').textContent).toContain('连接不上本地服务');

    list = [{ id: 'b1', name: '雨夜重逢', stats: { totalClips: 5, succeededClips: 3 } } as Batch];
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await act(async () => {});
    await act(async () => {});
    expect(where()).toBe('/clips/b1');
  });

  it.each(['/clips', '/clips/b1'])('names the page with its heading while %s loads', async (path) => {
    api.get.mockImplementation(() => new Promise(() => {}));
    await open(path);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('片段·审片');
  });

  it('moves with the arrow keys within the episode and ignores keys meant for the batch switch', async () => {
    await open('/clips/b1');
    expect(position()).toBe('片段 02 / 3');
    await key('ArrowRight');
    await key('ArrowRight');
    expect(position()).toBe('片段 03 / 3');
    await key('ArrowLeft', screen.getByLabelText('切换审片任务'));
    expect(position()).toBe('片段 03 / 3');
    expect((screen.getByLabelText('下一镜') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(screen.getByTestId('filmstrip')).getAllByRole('button')[0]);
    expect(position()).toBe('片段 01 / 3');
  });

  it('plays and pauses with Space only in the video view; digits switch views', async () => {
    await open('/clips/b1');
    pause.mockClear();
    await key('1');
    expect(screen.queryByTestId('viewer-video')).toBeNull();
    await key(' ');
    expect(play).not.toHaveBeenCalled();
    await key('2');
    await key(' ');
    expect(play).toHaveBeenCalledOnce();
    await key('3');
    expect(screen.getByText('还没有末帧')).toBeTruthy();
    expect(pause).not.toHaveBeenCalled();
  });

  it('orders a redo with a notice, reloads, and words a failure', async () => {
    await open('/clips/b1');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重出视频' })));
    expect(api.post).toHaveBeenCalledWith('/batches/clips/b/video', {});
    expect(screen.getByTestId('review-notice').textContent).toBe('已提交重出视频，生成完成后自动刷新');
    api.post.mockRejectedValueOnce(new Error('额度不足'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重出声音' })));
    expect(screen.getByTestId('review-notice').textContent).toBe('重出声音失败：额度不足');
  });

  it.each([
    { status: 404, text: '视频文件缺失', hint: /已被移动或删除/ },
    { status: 200, text: '视频无法播放', hint: /可能已损坏/ },
  ])('says why a video that will not play is not shown ($status) and offers its redo on the stage', async ({ status, text, hint }) => {
    const probe = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null, { status }));
    try {
      await open('/clips/b1');
      await act(async () => void fireEvent.error(screen.getByTestId('viewer-video')));
      const stage = screen.getByTestId('viewer-placeholder');
      expect(probe).toHaveBeenCalledWith('media:b.mp4', { method: 'HEAD' });
      expect(stage.textContent).toContain(text);
      expect(stage.textContent).toMatch(hint);
      expect(screen.queryByTestId('viewer-video')).toBeNull();

      await act(async () => fireEvent.click(within(stage).getByRole('button', { name: '重出视频' })));
      expect(api.post).toHaveBeenCalledWith('/batches/clips/b/video', {});
      expect(screen.getByTestId('review-notice').textContent).toBe('已提交重出视频，生成完成后自动刷新');

      // The redone clip plays again: a new state of the clip gets a new player.
      const redone = structuredClone(batches.b1) as Batch;
      redone.jobs![0].clips![1] = clip('b', 'motion_pending');
      batches.b1 = redone;
      await act(async () => ws.handlers.get('clip:updated')!());
      redone.jobs![0].clips![1] = clip('b', 'ready');
      await act(async () => ws.handlers.get('clip:updated')!());
      expect(screen.getByTestId('viewer-video')).toBeTruthy();
    } finally {
      probe.mockRestore();
    }
  });

  it('keeps the word on a redo with its batch when the user switched batches before the reply', async () => {
    await open('/clips/b1');
    const reply = deferred<undefined>();
    api.post.mockImplementationOnce(() => reply.promise);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重出视频' })));
    fireEvent.change(screen.getByLabelText('切换审片任务'), { target: { value: 'b0' } });
    await act(async () => {});
    expect(where()).toBe('/clips/b0');

    await act(async () => reply.reject(new Error('额度不足')));
    expect(screen.getByText('空任务')).toBeTruthy();
    expect(screen.queryByTestId('review-notice')).toBeNull();
  });

  it('treats a failed report as none, but a failed batch load replaces the page until a load succeeds', async () => {
    qcFails = true;
    await open('/clips/b1');
    expect(screen.getByText('这一镜尚未质检（出片完成后自动质检）。')).toBeTruthy();
    expect(screen.getByTestId('raw-status').textContent).toBe('running');

    batches.b1 = new Error('数据库忙');
    await act(async () => ws.handlers.get('batch:updated')!());
    expect(screen.getByTestId('review-failed').textContent).toContain('数据库忙');
    batches.b1 = { ...(batches.b0 as Batch), id: 'b1', name: '恢复了' };
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重试' })));
    expect(screen.getByText('恢复了')).toBeTruthy();
    expect(screen.getByText('这一集还没有片段，回「分镜·出片」先拆分镜。')).toBeTruthy();
  });

  it('shows the newest reply when an older load answers last', async () => {
    await open('/clips/b1');
    const held = deferred<Batch>();
    const stale = { ...(structuredClone(batches.b1) as Batch), name: '旧的名字' };
    api.get.mockImplementationOnce(() => held.promise);
    await act(async () => ws.handlers.get('clip:updated')!());
    batches.b1 = { ...(batches.b1 as Batch), name: '新的名字' };
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '刷新' })));
    expect(screen.getByText('新的名字')).toBeTruthy();
    await act(async () => held.resolve(stale));
    expect(screen.getByText('新的名字')).toBeTruthy();
    expect(screen.queryByText('旧的名字')).toBeNull();
  });

  it('switches batches as a new entry without query and renews its event subscriptions', async () => {
    await open('/clips/b1?clip=a');
    const select = screen.getByLabelText('切换审片任务') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.text)).toEqual(['\u2068空任务\u2069（0/0 就绪）', '\u2068雨夜重逢\u2069（3/5 就绪）']);
    fireEvent.change(select, { target: { value: 'b0' } });
    await act(async () => {});
    expect(where()).toBe('/clips/b0');
    expect(ws.offs.sort()).toEqual(['batch:updated', 'clip:updated', 'job:updated']);
    expect(screen.getByText('空任务')).toBeTruthy();
  });
});
