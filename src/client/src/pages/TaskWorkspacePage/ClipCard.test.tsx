import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { Clip } from '@/lib/types';
import { ClipCard, type ClipCardProps } from './ClipCard';

const clip = (over: Partial<Clip> = {}): Clip => ({
  id: 'c1',
  jobId: 'j1',
  index: 0,
  text: '林夏推门而入',
  durationMs: 3000,
  motion: 'push_in',
  status: 'image_ready',
  visualMode: 'i2v',
  characterNames: [],
  imagePrompt: '',
  costCNY: 0,
  reworkRound: 0,
  data: {},
  ...over,
});

function setup(over: Partial<ClipCardProps> = {}) {
  const actions = {
    onEditText: vi.fn(),
    onEditMotion: vi.fn(),
    onEditDuration: vi.fn(),
    onEditField: vi.fn(),
    onRewrite: vi.fn(),
    onImage: vi.fn(),
    onPickAsset: vi.fn(),
    onPickNeed: vi.fn(),
    onVideo: vi.fn(),
    onShowQc: vi.fn(),
    onPreview: vi.fn(),
  };
  const props: ClipCardProps = {
    clip: clip(),
    aspect: '9:16',
    chainTotal: 0,
    editable: true,
    producing: false,
    busy: false,
    fields: [],
    castNames: [],
    assetMap: {},
    voiceSources: [],
    cardVoiceMap: {},
    ...actions,
    ...over,
  };
  const view = render(<ClipCard {...props} />);
  return { ...actions, props, view, rerender: (next: Partial<ClipCardProps>) => view.rerender(<ClipCard {...props} {...next} />) };
}

const col = (id: string) => within(screen.getByTestId(id));
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('ClipCard frame chain', () => {
  it('marks a chain head and lets the next clip of the chain start from its last frame', () => {
    const head = clip({ chainId: 'chain-1', chainSeq: 0, image: { path: 'k1.png' }, lastFrame: { path: 'l1.png' } });
    const first = setup({ clip: head, chainTotal: 2 });
    expect(screen.getByText('链1·1/2')).toBeTruthy();
    expect(col('keyframe-col').getByText('链首 · 开场帧')).toBeTruthy();
    expect(button('重新生成').title).toBe('重新生成本镜关键帧');
    first.view.unmount();

    const next = clip({ id: 'c2', index: 1, chainId: 'chain-1', chainSeq: 1 });
    setup({ clip: next, prevClip: head, chainTotal: 2, producing: true });
    expect(screen.getByText('链1·2/2')).toBeTruthy();
    expect(col('keyframe-col').getByAltText('片段 2 承接帧')).toBeTruthy();
    expect(col('keyframe-col').getByText('承接 #1 末帧')).toBeTruthy();
    expect(col('keyframe-col').getByText('参考板排队中')).toBeTruthy();
    expect(button('重新生成').title).toBe('重新生成本镜参考板（不影响上镜末帧锚点）');
  });

  it('does not treat a later chain position after another chain as a continuation', () => {
    const prev = clip({ chainId: 'chain-1', lastFrame: { path: 'l1.png' } });
    setup({ clip: clip({ id: 'c2', index: 1, chainId: 'chain-2', chainSeq: 1 }), prevClip: prev });
    expect(screen.queryByText(/承接/)).toBeNull();
    expect(button('AI 生成')).toBeTruthy();
  });
});

describe('ClipCard media states', () => {
  it.each([
    ['t2v without keyframe', clip({ visualMode: 't2v' }), '文生视频 · 无关键帧', '生成视频', false],
    ['i2v without keyframe', clip({ visualMode: 'i2v' }), 'AI 生成', '需先出关键帧', true],
    ['i2v with keyframe', clip({ image: { path: 'k.png' } }), '链首 · 开场帧', '生成视频', false],
  ])('%s', (_, c, keyframeText, videoText, disabled) => {
    setup({ clip: { ...c, chainId: keyframeText === '链首 · 开场帧' ? 'chain-3' : c.chainId } });
    expect(col('keyframe-col').getByText(keyframeText)).toBeTruthy();
    expect((col('video-col').getByText(videoText).closest('button') as HTMLButtonElement).disabled).toBe(disabled);
  });

  it.each([
    ['image_pending', {}, '生图中', 'keyframe-col'],
    ['motion_pending', { image: { path: 'k.png' } }, '出片中', 'video-col'],
    ['pending', {}, '排队生图', 'keyframe-col'],
  ])('shows progress while %s', (status, extra, text, where) => {
    setup({ clip: clip({ status, ...extra }), producing: true, editable: false });
    expect(col(where).getByText(text)).toBeTruthy();
  });

  it('offers a retry on a failed clip even when not editable, and stale clips a redo', () => {
    setup({ clip: clip({ status: 'failed', error: { message: '渲染超时' }, data: { chainStale: true } }), editable: false });
    expect(col('video-col').getByText('渲染超时')).toBeTruthy();
    expect(button('仅重试此格').disabled).toBe(false);
    expect(col('video-col').getByText('需重出：上镜已重拍')).toBeTruthy();
    expect(button('重出本镜').disabled).toBe(true);
  });

  it('opens previews for the keyframe, the video and its last frame', () => {
    const { onPreview } = setup({ clip: clip({ image: { path: 'k.png' }, video: { path: 'v.mp4' }, lastFrame: { path: 'l.png' } }) });
    fireEvent.click(col('keyframe-col').getByAltText('片段 1 关键帧'));
    // A click on the video previews it large instead of playing it in the card.
    const video = screen.getByTestId('video-col').querySelector('video')!;
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    fireEvent(video, click);
    expect(click.defaultPrevented).toBe(true);
    fireEvent.click(col('video-col').getByAltText('片段 1 末帧'));
    fireEvent.click(col('video-col').getByText('重出视频'));
    expect(onPreview.mock.calls.map((c) => [c[0], c[2]])).toEqual([
      ['image', '片段 1 关键帧'],
      ['video', '片段 1 视频'],
      ['image', '片段 1 末帧'],
    ]);
    expect(onPreview.mock.calls[0][1]).toContain('/api/media?path=k.png');
    expect(onPreview.mock.calls[1][1]).toContain('/api/media?path=v.mp4');
  });
});

describe('ClipCard editing', () => {
  it('saves the duration read as seconds, and nothing for too short or unreadable text', async () => {
    const { onEditDuration, rerender } = setup();
    const box = screen.getByLabelText('时长（秒）') as HTMLInputElement;
    expect(box.value).toBe('3');
    for (const text of ['0.5', '', 'abc', '3']) {
      fireEvent.change(box, { target: { value: text } });
      fireEvent.blur(box);
    }
    expect(onEditDuration).not.toHaveBeenCalled();
    fireEvent.change(box, { target: { value: '2.5' } });
    fireEvent.blur(box);
    expect(onEditDuration).toHaveBeenCalledWith(2500);
    rerender({ clip: clip({ durationMs: 2500 }) });
    await waitFor(() => expect((screen.getByLabelText('时长（秒）') as HTMLInputElement).value).toBe('3'));
  });

  it('saves a long motion script whole, shows 600 characters of it, and then saves nothing unchanged', async () => {
    const long = '动'.repeat(700);
    const { onEditField, rerender } = setup();
    const box = () => screen.getByLabelText('动作脚本') as HTMLTextAreaElement;
    fireEvent.change(box(), { target: { value: long } });
    fireEvent.blur(box());
    expect(onEditField).toHaveBeenCalledWith('motionScript', long, '');
    rerender({ clip: clip({ data: { motionScript: long } }) });
    await waitFor(() => expect(box().value.length).toBe(600));
    fireEvent.blur(box());
    expect(onEditField).toHaveBeenCalledTimes(1);
  });

  it('saves a cleared opening state, but never a cleared text or motion script', () => {
    const { onEditField, onEditText } = setup({ clip: clip({ data: { entryState: '门口', motionScript: '推门' } }) });
    for (const label of ['开场画面状态', '动作脚本', '台词 / 画面描述']) {
      const box = screen.getByLabelText(label);
      fireEvent.change(box, { target: { value: '' } });
      fireEvent.blur(box);
    }
    expect(onEditField.mock.calls).toEqual([['entryState', '', '门口']]);
    expect(onEditText).not.toHaveBeenCalled();
    const text = screen.getByLabelText('台词 / 画面描述');
    fireEvent.change(text, { target: { value: ' 新台词 ' } });
    fireEvent.blur(text);
    expect(onEditText).toHaveBeenCalledWith('新台词', '林夏推门而入');
  });

  it.each([
    ['台词 / 画面描述', { text: '旧台词' }, { text: '别人改的台词' }],
    ['动作脚本', { data: { motionScript: '旧脚本' } }, { data: { motionScript: '重写后的脚本' } }],
    ['结尾画面状态', { data: { exitState: '旧状态' } }, { data: { exitState: '重写后的状态' } }],
  ])('keeps the text typed into %s when a load brings a change made elsewhere, and saves it only when the user says so', async (label, before, after) => {
    const { rerender, onEditText, onEditField } = setup({ clip: clip(before as Partial<Clip>) });
    const box = () => screen.getByLabelText(label) as HTMLTextAreaElement;
    const saved = () => [...onEditText.mock.calls.map((c) => c[0]), ...onEditField.mock.calls.map((c) => c[1])];
    fireEvent.change(box(), { target: { value: '我正在打的字' } });
    rerender({ clip: clip(after as Partial<Clip>) });
    expect(box().value).toBe('我正在打的字');
    fireEvent.blur(box());
    const notice = await screen.findByTestId('edit-conflict');
    expect(saved()).toEqual([]);
    expect(box().value).toBe('我正在打的字');
    fireEvent.click(within(notice).getByRole('button', { name: '保留我的' }));
    await waitFor(() => expect(saved()).toEqual(['我正在打的字']));
  });

  it.each([
    ['台词 / 画面描述', { text: '旧台词' }, { text: '别人改的台词' }, '别人改的台词'],
    ['开场画面状态', { data: { entryState: '旧状态' } }, { data: { entryState: '' } }, ''],
  ])('%s: typing and deleting over a change made elsewhere saves nothing; taking the new text drops mine', async (label, before, after, theirs) => {
    const { rerender, onEditText, onEditField } = setup({ clip: clip(before as Partial<Clip>) });
    const box = () => screen.getByLabelText(label) as HTMLTextAreaElement;
    const original = box().value;
    fireEvent.change(box(), { target: { value: original + '字' } });
    rerender({ clip: clip(after as Partial<Clip>) });
    fireEvent.change(box(), { target: { value: original } });
    fireEvent.blur(box());
    expect(box().value).toBe(theirs);
    expect(onEditText).not.toHaveBeenCalled();
    expect(onEditField).not.toHaveBeenCalled();

    fireEvent.change(box(), { target: { value: '我的新版本' } });
    rerender({ clip: clip(before as Partial<Clip>) });
    fireEvent.blur(box());
    fireEvent.click(within(await screen.findByTestId('edit-conflict')).getByRole('button', { name: '采用新的' }));
    expect(box().value).toBe(original);
    expect(onEditText).not.toHaveBeenCalled();
    expect(onEditField).not.toHaveBeenCalled();
  });

  it('shows a failed save and keeps the text for the next try', async () => {
    const onEditField = vi.fn().mockRejectedValueOnce(new Error('磁盘已满')).mockResolvedValue(undefined);
    setup({ onEditField });
    const box = screen.getByLabelText('开场画面状态') as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: '门口，雨夜' } });
    fireEvent.blur(box);
    expect((await screen.findByTestId('clip-save-error')).textContent).toContain('磁盘已满');
    expect(box.value).toBe('门口，雨夜');
    fireEvent.blur(box);
    await waitFor(() => expect(screen.queryByTestId('clip-save-error')).toBeNull());
    expect(onEditField).toHaveBeenCalledTimes(2);
  });

  it('saves the camera move at once and locks editing while producing', () => {
    const { onEditMotion, rerender } = setup();
    fireEvent.change(screen.getByLabelText('运镜'), { target: { value: 'shake' } });
    expect(onEditMotion).toHaveBeenCalledWith('shake');
    rerender({ editable: false, producing: true });
    for (const label of ['运镜', '时长（秒）', '台词 / 画面描述', '动作脚本', '结尾画面状态']) {
      expect((screen.getByLabelText(label) as HTMLInputElement).disabled).toBe(true);
    }
    expect(button('AI 重写').disabled).toBe(true);
  });
});

describe('ClipCard asset column', () => {
  const plan = {
    needs: { character: [{ name: '林夏', desc: '', shots: [] }], scene: [{ name: '茶馆', desc: '', shots: [] }] },
    cast: { 林夏: 'card-1' },
    bound: {},
  };

  it('shows bound needs as pictures, unbound ones with a way to bind, and kinds not needed faintly', () => {
    const { onPickNeed } = setup({ plan, assetMap: { 'card-1': { path: 'lx.png', name: '林夏' } } });
    const tile = (kind: string) => screen.getAllByTestId('asset-tile').find((t) => t.dataset.kind === kind)!;
    expect(tile('character').dataset.state).toBe('bound');
    expect(tile('scene').dataset.state).toBe('unbound');
    expect(tile('scene').title).toBe('场景「茶馆」未落实 · 本镜的环境/地点');
    expect(tile('prop').title).toBe('道具：本镜不需要');
    fireEvent.click(within(tile('scene')).getByText('去落实'));
    fireEvent.click(within(tile('character')).getByText('更换'));
    expect(onPickNeed.mock.calls).toEqual([
      ['scene', '茶馆'],
      ['character', '林夏'],
    ]);
  });
});
