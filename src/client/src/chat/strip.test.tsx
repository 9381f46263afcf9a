import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { deferred } from '@/test/held';
import { BatchProgressStrip } from './BatchProgressStrip';

const get = vi.hoisted(() => vi.fn());
const post = vi.hoisted(() => vi.fn());
vi.mock('@/lib/api', async (orig) => ({
  ...(await orig<typeof import('@/lib/api')>()),
  localApi: { get, post },
}));

const batch = (status: string, over: object = {}) => ({ id: 'b1', name: '', status, createdAt: '', defaults: {}, ...over });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  get.mockReset();
  post.mockReset();
});

const flush = () => act(async () => {});
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

describe('BatchProgressStrip', () => {
  it('a new batch id never shows the stage of the batch before it', async () => {
    get.mockResolvedValueOnce(batch('succeeded', { stats: { totalClips: 2, succeededClips: 2 } }));
    const { rerender } = render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} />);
    await flush();
    expect(screen.getByTestId('batch-title').textContent).toBe('全部出片完成');
    get.mockRejectedValue(new Error('批次不存在'));
    rerender(<BatchProgressStrip batchId="b2" onOpen={vi.fn()} />);
    expect(screen.getByTestId('batch-strip').dataset.stage).toBe('loading');
    await flush();
    await advance(5_000);
    expect(screen.queryByTestId('batch-title')).toBeNull();
    expect(screen.queryByRole('button', { name: /查看成片/ })).toBeNull();
  });

  it('polls every 2.5 s while planning, every 5 s while running, and not at all once ready', async () => {
    const replies = [batch('planning'), batch('planning'), batch('running', { stats: { totalClips: 8, succeededClips: 3 } }), batch('ready', { jobs: [{}], stats: { totalClips: 4 } })];
    get.mockImplementation(() => Promise.resolve(replies.length > 1 ? replies.shift() : replies[0]));
    const onOpen = vi.fn();
    render(<BatchProgressStrip batchId="b1" onOpen={onOpen} />);
    await flush();
    expect(get).toHaveBeenCalledTimes(1);
    expect(get).toHaveBeenLastCalledWith('/batches/b1', expect.any(AbortSignal));
    expect(screen.getByTestId('batch-title').textContent).toBe('正在拆分镜');
    expect(screen.getByRole('button', { name: /取消规划/ })).toBeTruthy();

    await advance(2_499);
    expect(get).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(get).toHaveBeenCalledTimes(2);
    await advance(2_500);
    expect(get).toHaveBeenCalledTimes(3);
    expect(screen.getByTestId('batch-title').textContent).toBe('生产中');
    expect((screen.getByTestId('batch-bar') as HTMLElement).style.width).toBe('38%');
    expect(screen.getByText('已等待 5 秒')).toBeTruthy();

    await advance(2_500);
    expect(get).toHaveBeenCalledTimes(3);
    await advance(2_500);
    expect(get).toHaveBeenCalledTimes(4);
    expect(screen.getByTestId('batch-detail').textContent).toBe('1 个主题 · 4 个分镜 · 0 项素材需求');
    await advance(30_000);
    expect(get).toHaveBeenCalledTimes(4);
    expect(screen.queryByText(/已等待/)).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /刷新/ }));
    expect(get).toHaveBeenCalledTimes(5);
    fireEvent.click(screen.getByRole('button', { name: /前往筹备·定妆/ }));
    expect(onOpen).toHaveBeenCalledWith('b1');
  });

  it('keeps the loading line after a failed first load; a later poll shows the stage, and the failure is over', async () => {
    get.mockRejectedValueOnce(new Error('批次不存在')).mockRejectedValueOnce(new Error('again')).mockResolvedValue(batch('planning'));
    render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} />);
    await flush();
    expect(screen.getByText('正在读取批次状态…')).toBeTruthy();
    expect(screen.queryByText('批次不存在')).toBeNull();
    await advance(2_500);
    expect(screen.getByText('正在读取批次状态…')).toBeTruthy();
    await advance(2_500);
    expect(screen.getByTestId('batch-title').textContent).toBe('正在拆分镜');
    expect(screen.queryByText('批次不存在')).toBeNull();
    expect(screen.queryByText('again')).toBeNull();
  });

  it('a failed poll or refresh shows nothing; the stage stays', async () => {
    get.mockResolvedValueOnce(batch('planning')).mockRejectedValueOnce(new Error('连接中断')).mockResolvedValueOnce(batch('ready', { jobs: [{}] }));
    get.mockRejectedValue(new Error('刷新失败'));
    render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} />);
    await flush();
    await advance(2_500);
    expect(get).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId('batch-title').textContent).toBe('正在拆分镜');
    expect(screen.queryByText('连接中断')).toBeNull();
    await advance(2_500);
    expect(screen.getByTestId('batch-title').textContent).toBe('规划完成');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: /刷新/ })));
    expect(get).toHaveBeenCalledTimes(4);
    expect(screen.getByTestId('batch-title').textContent).toBe('规划完成');
    expect(screen.queryByText('刷新失败')).toBeNull();
  });

  it('shows a failed cancel and keeps the batch; a successful cancel stores the reply', async () => {
    get.mockResolvedValue(batch('planning'));
    post.mockRejectedValueOnce(new Error('无法取消')).mockResolvedValueOnce(batch('cancelled'));
    render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} />);
    await flush();
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: /取消规划/ })));
    expect(post).toHaveBeenCalledWith('/batches/b1/cancel', {});
    expect(screen.getByText('无法取消')).toBeTruthy();
    expect(screen.getByTestId('batch-title').textContent).toBe('正在拆分镜');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: /取消规划/ })));
    expect(screen.getByTestId('batch-title').textContent).toBe('已取消');
    expect(screen.queryByRole('button', { name: /取消规划/ })).toBeNull();
  });

  it('a poll sent before "取消规划" and answered after it never brings the planning batch back', async () => {
    get.mockResolvedValueOnce(batch('planning'));
    render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} />);
    await flush();
    const poll = deferred<unknown>();
    get.mockReturnValueOnce(poll.promise);
    await advance(2_500);
    expect(get).toHaveBeenCalledTimes(2);

    get.mockResolvedValue(batch('cancelled'));
    post.mockResolvedValueOnce(batch('cancelled'));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: /取消规划/ })));
    expect(screen.getByTestId('batch-title').textContent).toBe('已取消');
    await act(async () => poll.resolve(batch('planning')));
    expect(screen.getByTestId('batch-title').textContent).toBe('已取消');
    expect(screen.queryByRole('button', { name: /取消规划/ })).toBeNull();
  });

  it('a cancel answered after the strip moved on to another batch is not shown for it', async () => {
    get.mockResolvedValueOnce(batch('planning')).mockResolvedValue(batch('running', { id: 'b2', stats: { totalClips: 4, succeededClips: 1 } }));
    const cancel = deferred<unknown>();
    post.mockReturnValueOnce(cancel.promise);
    const { rerender } = render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: /取消规划/ }));
    rerender(<BatchProgressStrip batchId="b2" onOpen={vi.fn()} />);
    await flush();
    expect(screen.getByTestId('batch-title').textContent).toBe('生产中');
    await act(async () => cancel.resolve(batch('cancelled')));
    expect(screen.getByTestId('batch-title').textContent).toBe('生产中');
  });

  it.each([
    ['succeeded', '查看成片'],
    ['running', '查看进度'],
    ['failed', null],
  ])('a %s batch offers %s', async (status, label) => {
    get.mockResolvedValue(batch(status));
    const onOpen = vi.fn();
    render(<BatchProgressStrip batchId="b1" onOpen={onOpen} />);
    await flush();
    if (label) {
      fireEvent.click(screen.getByRole('button', { name: new RegExp(label) }));
      expect(onOpen).toHaveBeenCalledWith('b1');
    } else {
      expect(screen.queryAllByRole('button')).toHaveLength(0);
      expect(screen.getByTestId('batch-detail').textContent).toBe('全部主题失败');
    }
  });
});

describe('BatchProgressStrip focus', () => {
  it.each([
    ['a plan that becomes ready while the focus went nowhere', null, true],
    ['a plan that becomes ready while the user is typing elsewhere', 'field', false],
  ])('%s: the way on takes the focus (%#)', async (_name, elsewhere, moves) => {
    const replies = [batch('planning'), batch('ready', { jobs: [{}], stats: { totalClips: 4 } })];
    get.mockImplementation(() => Promise.resolve(replies.length > 1 ? replies.shift() : replies[0]));
    render(
      <>
        <input aria-label="别处" />
        <BatchProgressStrip batchId="b1" onOpen={vi.fn()} />
      </>,
    );
    await flush();
    const field = screen.getByRole('textbox', { name: '别处' }) as HTMLInputElement;
    if (elsewhere) {
      field.focus();
      fireEvent.change(field, { target: { value: '在写' } });
    }
    await advance(2_500);
    const open = screen.getByRole('button', { name: /前往筹备·定妆/ });
    expect(document.activeElement).toBe(moves ? open : field);
  });

  it('a strip for the batch the answer just created takes the focus even when its first read is ready', async () => {
    get.mockResolvedValue(batch('ready', { jobs: [{}], stats: { totalClips: 4 } }));
    render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} justCreated />);
    await flush();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: /前往筹备·定妆/ }));
  });

  it('a strip that appears already ready leaves the focus where it is', async () => {
    get.mockResolvedValue(batch('ready', { jobs: [{}], stats: { totalClips: 4 } }));
    render(<BatchProgressStrip batchId="b1" onOpen={vi.fn()} />);
    await flush();
    expect(screen.getByRole('button', { name: /前往筹备·定妆/ })).toBeTruthy();
    expect(document.activeElement).toBe(document.body);
  });
});
