import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { ToolCallCard } from './ToolCallCard';
import { AskUserCard } from './AskUserCard';
import type { LoosePart } from './types';

const post = vi.hoisted(() => vi.fn());
vi.mock('@/lib/api', async (orig) => ({
  ...(await orig<typeof import('@/lib/api')>()),
  localApi: { post },
}));

afterEach(() => post.mockReset());

const tool = (type: string, state: string, output?: unknown): LoosePart => ({ type, toolCallId: 't1', state, input: {}, output });

describe('ToolCallCard', () => {
  it.each([
    ['tool-query_assets', 'input-available', '检索素材库', 'running…'],
    ['tool-query_assets', 'input-streaming', '检索素材库', 'running…'],
    ['tool-submit_batch', 'output-available', '提交规划', 'done'],
    ['tool-create_batch', 'output-error', '创建批次', '失败'],
    ['tool-brand_new_tool', 'output-available', 'brand_new_tool', 'done'],
  ])('%s in %s shows %s and %s', (type, state, label, word) => {
    const { container } = render(<ToolCallCard part={tool(type, state)} />);
    expect(screen.getByText(label)).toBeTruthy();
    expect(screen.getByText(word)).toBeTruthy();
    expect(container.querySelector('.ov-dot') !== null).toBe(word === 'running…');
  });

  it('shows the output name and a thumbnail only once done; a click opens the preview', () => {
    const out = { imagePath: 'gen/a.png', name: '女主定妆' };
    const onPreview = vi.fn();
    const { rerender } = render(<ToolCallCard part={tool('tool-generate_image', 'input-available', out)} onPreview={onPreview} />);
    expect(screen.queryByRole('img')).toBeNull();
    rerender(<ToolCallCard part={tool('tool-generate_image', 'output-available', out)} onPreview={onPreview} />);
    expect(screen.getByText('女主定妆').parentElement?.textContent).toBe('· 女主定妆');
    const img = screen.getByRole('img') as HTMLImageElement;
    expect(img.alt).toBe('女主定妆');
    expect(img.src).toContain('/api/media?path=gen%2Fa.png');
    fireEvent.click(screen.getByTitle('点击放大查看原图'));
    expect(onPreview).toHaveBeenCalledWith(img.getAttribute('src'), '女主定妆');
  });
});

const ask = (input: unknown, state = 'input-available', output?: unknown): LoosePart => ({
  type: 'tool-ask_user',
  toolCallId: 'q1',
  state,
  input,
  output,
});

describe('AskUserCard', () => {
  it.each([
    ['arguments not arrived', ask(undefined, 'input-streaming'), '正在准备选项…'],
    ['skipped', ask({ type: 'choice', question: '选哪个' }, 'output-available', { type: 'skipped' }), '已跳过「选哪个」'],
  ])('%s', (_l, part, text) => {
    render(<AskUserCard part={part} streaming={false} onToolAnswer={vi.fn()} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it.each([
    ['cost preview without estimate', { type: 'cost_preview', question: 'q' }],
    ['unknown type', { type: 'poll', question: 'q' }],
  ])('%s renders nothing', (_l, input) => {
    const { container } = render(<AskUserCard part={ask(input)} streaming={false} onToolAnswer={vi.fn()} />);
    expect(container.innerHTML).toBe('');
  });

  it('multiple choice answers in pick order; confirming needs a selection', () => {
    const onToolAnswer = vi.fn();
    const options = [
      { value: 'a', label: 'A 项' },
      { value: 'b', label: 'B 项', hint: '提示' },
      { value: 'c', label: 'C 项' },
    ];
    render(<AskUserCard part={ask({ type: 'choice', question: '多选', options, multi: true })} streaming={false} onToolAnswer={onToolAnswer} />);
    const confirm = screen.getByRole('button', { name: '确认选择（0）' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    for (const l of ['C 项', 'A 项', 'B 项']) fireEvent.click(screen.getByText(l));
    fireEvent.click(screen.getByRole('button', { name: '确认选择（3）' }));
    expect(onToolAnswer).toHaveBeenCalledWith('q1', { type: 'choice', selected: ['c', 'a', 'b'], labels: ['C 项', 'A 项', 'B 项'] });
  });

  it('single choice answers at once; answered shows the chips', () => {
    const onToolAnswer = vi.fn();
    const input = { type: 'choice', question: '单选', options: [{ value: 'x', label: 'X 方案' }] };
    const { rerender } = render(<AskUserCard part={ask(input)} streaming={false} onToolAnswer={onToolAnswer} />);
    fireEvent.click(screen.getByText('X 方案'));
    expect(onToolAnswer).toHaveBeenCalledWith('q1', { type: 'choice', selected: ['x'], labels: ['X 方案'] });
    rerender(<AskUserCard part={ask(input, 'output-available', { type: 'choice', selected: ['x'], labels: ['X 方案'] })} streaming={false} onToolAnswer={onToolAnswer} />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText('X 方案')).toBeTruthy();
  });

  it('confirm uses the default label and is disabled while the chat streams', () => {
    const onToolAnswer = vi.fn();
    const { rerender } = render(<AskUserCard part={ask({ type: 'confirm', question: '开始？' })} streaming onToolAnswer={onToolAnswer} />);
    expect((screen.getByRole('button', { name: '确认' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: '再想想' }) as HTMLButtonElement).disabled).toBe(true);
    rerender(<AskUserCard part={ask({ type: 'confirm', question: '开始？' })} streaming={false} onToolAnswer={onToolAnswer} />);
    fireEvent.click(screen.getByRole('button', { name: '再想想' }));
    expect(onToolAnswer).toHaveBeenCalledWith('q1', { type: 'confirm', confirmed: false });
  });

  it('form starts from defaults, sends values as typed, and shows "—" for an empty answer', () => {
    const onToolAnswer = vi.fn();
    const fields = [
      { key: 'title', label: '标题', defaultValue: '初稿' },
      { key: 'note', label: '备注', placeholder: '可不填' },
    ];
    const { rerender } = render(<AskUserCard part={ask({ type: 'form', question: '补充', fields })} streaming={false} onToolAnswer={onToolAnswer} />);
    expect((screen.getByLabelText('标题') as HTMLInputElement).value).toBe('初稿');
    expect((screen.getByLabelText('备注') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('标题'), { target: { value: ' 新标题 ' } });
    fireEvent.click(screen.getByRole('button', { name: '提交' }));
    expect(onToolAnswer).toHaveBeenCalledWith('q1', { type: 'form', values: { title: ' 新标题 ', note: '' } });
    rerender(
      <AskUserCard
        part={ask({ type: 'form', question: '补充', fields }, 'output-available', { type: 'form', values: { title: 'T', note: '' } })}
        streaming={false}
        onToolAnswer={onToolAnswer}
      />,
    );
    expect(screen.getByText('—')).toBeTruthy();
    // A definition list of label and answer pairs, each pair in its own group.
    const groups = [...document.querySelector('dl')!.children];
    expect(groups.map((g) => [...g.children].map((c) => `${c.tagName}:${c.textContent}`))).toEqual([
      ['DT:标题：', 'DD:T'],
      ['DT:备注：', 'DD:—'],
    ]);
  });
});

describe('AskUserCard answers once', () => {
  const options = [
    { value: 'a', label: 'A 项' },
    { value: 'b', label: 'B 项' },
  ];
  const click = (text: string) => {
    const el = screen.queryByText(text);
    if (el) fireEvent.click(el);
  };
  // Both presses land before the chat has re-rendered the card with its answer.
  it.each([
    ['single choice', { type: 'choice', question: '选哪个', options }, () => (click('A 项'), click('B 项')), { type: 'choice', selected: ['a'], labels: ['A 项'] }, 'A 项'],
    [
      'multiple choice confirm',
      { type: 'choice', question: '多选', options, multi: true },
      () => (click('确认选择（1）'), click('B 项'), click('确认选择（1）')),
      { type: 'choice', selected: ['a'], labels: ['A 项'] },
      'A 项',
    ],
    ['confirm', { type: 'confirm', question: '开始？' }, () => (click('确认'), click('再想想')), { type: 'confirm', confirmed: true }, '已确认'],
    [
      'form submit',
      { type: 'form', question: '补充', fields: [{ key: 'title', label: '标题', defaultValue: '初稿' }] },
      () => {
        click('提交');
        const field = screen.queryByLabelText('标题');
        if (field) fireEvent.change(field, { target: { value: '改过' } });
        click('提交');
      },
      { type: 'form', values: { title: '初稿' } },
      '初稿',
    ],
  ])('%s: the second press sends nothing and the card shows the sent answer', (_l, input, press, sent, shown) => {
    const onToolAnswer = vi.fn();
    render(<AskUserCard part={ask(input)} streaming={false} onToolAnswer={onToolAnswer} />);
    if ((input as { multi?: boolean }).multi) click('A 项');
    act(() => press());
    expect(onToolAnswer).toHaveBeenCalledTimes(1);
    expect(onToolAnswer).toHaveBeenCalledWith('q1', sent);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText(shown)).toBeTruthy();
  });
});

describe('CostPreviewCard', () => {
  const estimate = { clips: 8, images: 8, videoSeconds: 0, minutes: 6, peakTotalCNY: 4, idleTotalCNY: 2, peakImageCNY: 3, peakTtsCNY: 1 };
  const deferred = () => {
    let resolve!: (v: unknown) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  };

  it('degrades to a confirmation without a readable estimate and answers without config', () => {
    const onToolAnswer = vi.fn();
    render(<AskUserCard part={ask({ type: 'cost_preview', question: '投产？', estimate: { clips: 3, peakTotalCNY: 1 } })} streaming={false} onToolAnswer={onToolAnswer} />);
    expect(post).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '确认投产' }));
    expect(onToolAnswer).toHaveBeenCalledWith('q1', { type: 'cost_preview', confirmed: true });
  });

  it('re-prices on change, aborting the earlier request so only the latest reply lands', async () => {
    const replies: Array<ReturnType<typeof deferred>> = [];
    post.mockImplementation((_p: string, _b: unknown, signal: AbortSignal) => {
      const d = deferred();
      replies.push(d);
      signal.addEventListener('abort', () => d.reject(new DOMException('aborted', 'AbortError')));
      return d.promise;
    });
    const { unmount } = render(<AskUserCard part={ask({ type: 'cost_preview', question: '估价', estimate })} streaming={false} onToolAnswer={vi.fn()} />);
    expect(post).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('cost-peak').textContent).toBe('¥4.00');
    expect(screen.getByText('不用')).toBeTruthy();
    expect(screen.queryByText(/真视频 ¥/)).toBeNull();
    expect(screen.getByText('正在重新估价…')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '16:9' }));
    fireEvent.click(screen.getByRole('button', { name: '1:1' }));
    expect(post).toHaveBeenCalledTimes(3);
    const signals = post.mock.calls.map((c) => c[2] as AbortSignal);
    expect(signals.map((s) => s.aborted)).toEqual([true, true, false]);
    expect(post.mock.calls[2][0]).toBe('/agent/estimate-cost');
    expect(post.mock.calls[2][1]).toEqual({ topicCount: 1, secondsPerTopic: 30, visualMode: 'image_motion', resolution: '1080p', aspectRatio: '1:1', realVideoRatio: 0 });

    await act(async () => {
      replies[1].resolve({ ...estimate, peakTotalCNY: 99 });
      replies[2].resolve({ ...estimate, peakTotalCNY: 7.5, videoSeconds: 12, videoPeakUnitCNY: 0.05, peakVideoCNY: 0.6 });
    });
    expect(screen.getByTestId('cost-peak').textContent).toBe('¥7.50');
    expect(screen.getByText('真视频 ¥0.050/s × 12s')).toBeTruthy();
    expect(screen.queryByText('正在重新估价…')).toBeNull();

    // an unreadable reply brings the agent's own estimate back
    fireEvent.click(screen.getByRole('button', { name: '关闭（全生图动效）' }));
    expect(post.mock.calls[3][1]).toMatchObject({ realVideoRatio: 0.2 });
    await act(async () => {
      replies[3].resolve({ nonsense: true });
    });
    expect(screen.getByTestId('cost-peak').textContent).toBe('¥4.00');

    fireEvent.click(screen.getByRole('button', { name: '480p' }));
    const last = post.mock.calls.at(-1)![2] as AbortSignal;
    unmount();
    expect(last.aborted).toBe(true);
  });

  it('clamps the seconds field and answers with the configuration', () => {
    post.mockImplementation(() => new Promise(() => {}));
    const onToolAnswer = vi.fn();
    render(<AskUserCard part={ask({ type: 'cost_preview', question: '估价', estimate })} streaming={false} onToolAnswer={onToolAnswer} />);
    const field = screen.getByLabelText('单集时长（秒）');
    fireEvent.change(field, { target: { value: '5' } });
    expect(post.mock.calls.at(-1)![1]).toMatchObject({ secondsPerTopic: 10 });
    fireEvent.change(field, { target: { value: '' } });
    expect(post.mock.calls.at(-1)![1]).toMatchObject({ secondsPerTopic: 30 });
    fireEvent.change(field, { target: { value: '45' } });
    fireEvent.click(screen.getByRole('button', { name: '再改改' }));
    expect(onToolAnswer).toHaveBeenLastCalledWith('q1', {
      type: 'cost_preview',
      confirmed: false,
      config: { aspectRatio: '9:16', resolution: '1080p', secondsPerTopic: 45, realVideo: false, visualMode: 'image_motion', topicCount: 1 },
    });
  });

  it('copies the configuration text and flashes; a refused clipboard shows nothing', async () => {
    post.mockImplementation(() => new Promise(() => {}));
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<AskUserCard part={ask({ type: 'cost_preview', question: '估价', estimate })} streaming={false} onToolAnswer={vi.fn()} />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '复制配置' }));
    });
    expect(writeText).toHaveBeenCalledWith('画幅 9:16 · 1080p · 30s · 真视频关 → 高峰 ¥4.00 / 空闲 ¥2.00');
    expect(screen.getByText('已复制')).toBeTruthy();
    writeText.mockRejectedValue(new Error('denied'));
    fireEvent.click(screen.getByRole('button', { name: '保存草稿' }));
    expect(screen.getByText('已存草稿')).toBeTruthy();
  });
});
