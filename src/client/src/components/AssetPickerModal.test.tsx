import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { AssetPickerModal, StageStepper } from './AssetPickerModal';
import type { Asset } from '@/lib/types';

const api = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));

const asset = (id: string, name: string, files = 1, remark?: string): Asset => ({
  id,
  name,
  remark,
  files: Array.from({ length: files }, (_, i) => ({ path: `${id}/${i}.png`, mimeType: 'image/png' })),
});

beforeEach(() => {
  api.get.mockResolvedValue({ items: [asset('a', '茶馆', 2, ' 正门 '), asset('b', '街道'), asset('c', '山坡')] });
});

function open(props: Partial<Parameters<typeof AssetPickerModal>[0]> = {}) {
  const onConfirm = vi.fn();
  render(<AssetPickerModal type="scene" needName="茶馆" onConfirm={onConfirm} onClose={() => {}} {...props} />);
  return onConfirm;
}
const tiles = () => screen.findAllByTestId('asset-tile');
const confirm = () => fireEvent.click(screen.getByRole('button', { name: '确定' }));

describe('AssetPickerModal', () => {
  it('lists one tile per file with marks shared by an asset, and asks for the type', async () => {
    open({ max: 3, initial: ['b', 'a'] });
    expect(screen.getByText('为「\u2068茶馆\u2069」挑场景图')).toBeTruthy();
    expect(screen.getByText(/最多 3 张。/)).toBeTruthy();
    const list = await tiles();
    expect(list).toHaveLength(4);
    expect(api.get).toHaveBeenCalledWith('/assets?type=scene&pageSize=200', expect.any(AbortSignal));
    expect(within(list[0]).getByText('#2')).toBeTruthy();
    expect(within(list[1]).getByText('#2')).toBeTruthy();
    expect(within(list[0]).getByText('正门')).toBeTruthy();
    expect(within(list[2]).getByText('主参考')).toBeTruthy();
    expect(within(list[3]).getByText('（未备注）')).toBeTruthy();
  });

  it('refuses a second pick at max 1 until the first is removed', async () => {
    const onConfirm = open({ initial: ['a'] });
    const list = await tiles();
    fireEvent.click(list[2]);
    expect(screen.getByText('只能选 1 张 —— 先取消当前这张再换')).toBeTruthy();
    fireEvent.click(list[0]);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(list[2]);
    confirm();
    expect(onConfirm).toHaveBeenLastCalledWith(['b']);
  });

  it('keeps initial ids beyond the library and cuts them to max', async () => {
    const onConfirm = open({ max: 2, initial: ['gone', 'b', 'c'] });
    expect(screen.getByText('已选 2/2')).toBeTruthy();
    fireEvent.click((await tiles())[3]);
    expect(screen.getByText('最多选 2 张 —— 先取消一张再选')).toBeTruthy();
    fireEvent.click((await tiles())[2]);
    confirm();
    expect(onConfirm).toHaveBeenLastCalledWith(['gone']);
  });

  it('confirms an empty selection and shows a failed load as failed, not as the empty line', async () => {
    api.get.mockRejectedValue(new Error('素材库打不开'));
    const onConfirm = open({ type: 'video' });
    expect((await screen.findByTestId('load-failed')).textContent).toContain('素材库加载失败：素材库打不开');
    expect(screen.queryByText('素材库的「素材」分类里还没有图 —— 先去素材库上传或 AI 生成')).toBeNull();
    confirm();
    expect(onConfirm).toHaveBeenCalledWith([]);
  });
});

describe('StageStepper', () => {
  const renderStepper = (hrefFor?: (id: string) => string | null) =>
    render(
      <MemoryRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <StageStepper current="prep" hrefFor={hrefFor} />
      </MemoryRouter>,
    );

  it('links the stages that have a path and marks the current one', () => {
    renderStepper((id) => ({ feed: '/console', produce: '/tasks/t1', done: '/results' })[id] ?? null);
    const links = screen.getAllByRole('link');
    expect(links.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['1选题·投料', '/console'],
      ['3分镜·出片', '/tasks/t1'],
      ['4成片·交付', '/results'],
    ]);
    expect(screen.getByText('筹备·定妆').closest('[aria-current="step"]')?.tagName).toBe('SPAN');
  });

  it('shows four plain steps without paths', () => {
    renderStepper(() => null);
    expect(screen.queryAllByRole('link')).toHaveLength(0);
    expect(screen.getAllByTestId('stage-line')).toHaveLength(3);
  });
});
