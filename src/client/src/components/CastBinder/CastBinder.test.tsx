import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { CastBinder, type CastBinderProps } from '.';
import type { AssetNeed, CharacterCard } from '@/lib/types';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), patch: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));

const need = (name: string, shots: number[] = []): AssetNeed => ({ name, desc: `${name}的描述`, shots });
const img = (path: string, remark?: string) => ({ path, remark });

let cards: CharacterCard[];
beforeEach(() => {
  cards = [
    { id: 'c1', name: '张老汉', appearance: '花白短发', images: [img('p/1.png', '正面')], voiceSourceId: 'v1' },
    { id: 'c2', name: '李婶', appearance: '', images: [] },
    { id: 'c3', name: '王五', appearance: '瘦高', images: [img('p/a.png', 'A'), img('p/b.png'), img('p/c.png', 'C'), img('p/d.png')] },
  ];
  api.get.mockImplementation(async (path: string) => {
    if (path === '/character-cards') return cards;
    if (path === '/voice-sources') throw new Error('voices down');
    if (path.startsWith('/generation-jobs')) return { jobs: [] };
    if (path.startsWith('/assets')) {
      return {
        items: ['a', 'b', 'c', 'd', 'e'].map((x) => ({ id: x, name: `图${x}`, files: [{ path: `p/${x}.png`, mimeType: 'image/png' }] })),
      };
    }
    throw new Error(`unexpected ${path}`);
  });
  api.patch.mockImplementation(async (path: string, body: Partial<CharacterCard>) => {
    const id = path.split('/').pop();
    return { ...cards.find((c) => c.id === id)!, ...body };
  });
});

function renderBinder(props: Partial<CastBinderProps> = {}) {
  const onBind = vi.fn(async () => {});
  const onBatchUpdate = vi.fn();
  const utils = render(
    <CastBinder
      needs={[need('张老汉', [0, 2]), need('李婶'), need('路人甲')]}
      cast={{ 张老汉: 'c1', 李婶: 'c2', 路人甲: 'gone' }}
      onBind={onBind}
      onBatchUpdate={onBatchUpdate}
      {...props}
    />,
  );
  return { ...utils, onBind, onBatchUpdate };
}
const row = (name: string) => screen.getAllByTestId('cast-row').find((r) => r.dataset.need === name)!;

describe('CastBinder', () => {
  it('opens a card picture in a viewer named by the card', async () => {
    renderBinder();
    await screen.findByTestId('cast-binder');
    fireEvent.click(within(row('张老汉')).getByTitle('点击查看大图'));
    expect(screen.getByRole('dialog', { name: '张老汉' })).toBeTruthy();
  });

  it('shows rows, counts dangling cast entries as bound in the header, and warns about missing items', async () => {
    renderBinder();
    await screen.findByTestId('cast-binder');
    expect(screen.getByTestId('cast-count').textContent).toBe('3/3');
    expect(within(row('路人甲')).getByText('待落实')).toBeTruthy();
    // The card's name stands isolated inside the line.
    expect(within(row('张老汉')).getAllByText((_t, el) => el?.textContent === '由「张老汉」出演').length).toBeGreaterThan(0);
    expect(within(row('张老汉')).getByText('出现在第 1、3 镜')).toBeTruthy();
    expect(row('张老汉').className).toContain('border-emerald-200');
    expect(row('李婶').className).toContain('border-amber-200');
    expect(screen.getByTestId('cast-warnings').textContent).toBe(
      '李婶 还缺外貌描述串、定妆照 ——没有外貌串，模型每一镜都会自己猜长相，同一个人会越生成越不像',
    );
    // voice sources failing alone is silent
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('saves the appearance on blur only when the trimmed text changed, then rewrites the cast', async () => {
    const { onBind } = renderBinder();
    await screen.findByTestId('cast-binder');
    const area = screen.getByLabelText('张老汉 外貌描述串');
    fireEvent.blur(area);
    fireEvent.change(area, { target: { value: '  花白短发 ' } });
    fireEvent.blur(area);
    expect(api.patch).not.toHaveBeenCalled();

    fireEvent.change(area, { target: { value: ' 花白短发，驼背 ' } });
    await act(async () => fireEvent.blur(area));
    expect(api.patch).toHaveBeenCalledWith('/character-cards/c1', { appearance: '花白短发，驼背' });
    expect(onBind).toHaveBeenCalledWith({ 张老汉: 'c1', 李婶: 'c2', 路人甲: 'gone' });
    fireEvent.blur(area);
    expect(api.patch).toHaveBeenCalledTimes(1);
  });

  it('keeps cards taken by other needs out of the chooser and binds or unbinds through onBind', async () => {
    const { onBind } = renderBinder({ cast: { 张老汉: 'c1', 李婶: 'c2' } });
    await screen.findByTestId('cast-binder');
    fireEvent.click(within(row('路人甲')).getByRole('button', { name: /绑已有卡/ }));
    const chooser = screen.getByTestId('cast-chooser');
    expect(within(chooser).getByText((_t, el) => el?.textContent === '张老汉（已占用）' && el.tagName === 'SPAN').closest('button')!.disabled).toBe(true);
    await act(async () => fireEvent.click(within(chooser).getByText('王五').closest('button')!));
    expect(onBind).toHaveBeenLastCalledWith({ 张老汉: 'c1', 李婶: 'c2', 路人甲: 'c3' });
    expect(screen.queryByTestId('cast-chooser')).toBeNull();

    // its own card stays selectable when re-choosing
    fireEvent.click(within(row('李婶')).getByRole('button', { name: /换人/ }));
    expect(within(screen.getByTestId('cast-chooser')).getByText('李婶').closest('button')!.disabled).toBe(false);
    fireEvent.click(within(screen.getByTestId('cast-chooser')).getByRole('button', { name: '取消' }));

    await act(async () => fireEvent.click(within(row('张老汉')).getByRole('button', { name: /解绑/ })));
    expect(onBind).toHaveBeenLastCalledWith({ 李婶: 'c2' });
  });

  it('refuses placeholder names for a new card and binds the created card', async () => {
    api.post.mockResolvedValue({ id: 'c9', name: '货郎', appearance: '挑担', images: [] });
    const { onBind } = renderBinder({ needs: [need('角色2')], cast: {} });
    await screen.findByTestId('cast-binder');
    fireEvent.click(screen.getByRole('button', { name: /建角色卡/ }));
    const dialog = screen.getByTestId('create-card-dialog');
    expect(screen.getByText('为「\u2068角色2\u2069」建角色卡')).toBeTruthy();
    expect(within(dialog).getByText(/「角色2」这类占位名不能用/)).toBeTruthy();
    const create = within(dialog).getByRole('button', { name: /建这张卡/ }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText('角色名（分镜里用的称呼）'), { target: { value: ' 货郎 ' } });
    fireEvent.change(within(dialog).getByLabelText(/外貌描述串/), { target: { value: ' 挑担 ' } });
    await act(async () => fireEvent.click(create));
    expect(api.post).toHaveBeenCalledWith('/character-cards', { name: '货郎', appearance: '挑担', images: [] });
    expect(onBind).toHaveBeenCalledWith({ 角色2: 'c9' });
    expect(screen.queryByTestId('create-card-dialog')).toBeNull();
  });

  it('stores at most three images in the picked order with their remarks', async () => {
    renderBinder({ needs: [need('王五')], cast: { 王五: 'c3' } });
    await screen.findByTestId('cast-binder');
    fireEvent.click(screen.getByRole('button', { name: '换图' }));
    const picker = await screen.findByTestId('character-image-picker');
    const tiles = await within(picker).findAllByTestId('photo-tile');
    expect(within(picker).getByText('已选 4/3')).toBeTruthy();
    fireEvent.click(tiles[4]); // e: refused while four are selected
    expect(within(picker).getByText('最多选 3 张 —— 先取消一张再选')).toBeTruthy();
    fireEvent.click(tiles[0]); // drop a, then pick it again last
    fireEvent.click(tiles[1]); // drop b
    fireEvent.click(tiles[0]);
    await act(async () => fireEvent.click(within(picker).getByRole('button', { name: /用这 3 张/ })));
    expect(api.patch).toHaveBeenCalledWith('/character-cards/c3', {
      images: [{ path: 'p/c.png', remark: 'C' }, { path: 'p/d.png', remark: undefined }, { path: 'p/a.png', remark: 'A' }],
    });
    expect(screen.queryByTestId('character-image-picker')).toBeNull();
  });

  it('restyles each distinct candidate once in an all-run and keeps a failure visible', async () => {
    api.post.mockImplementation(async (path: string) => {
      if (path.endsWith('/c1')) throw new Error('画风服务忙');
      return { id: 'b1', name: 't', defaults: {} };
    });
    const { onBatchUpdate } = renderBinder({
      needs: [need('张老汉'), need('老张'), need('王五'), need('李婶')],
      cast: { 张老汉: 'c1', 老张: 'c1', 王五: 'c3', 李婶: 'c2' },
      batchId: 'b1',
    });
    await screen.findByTestId('cast-binder');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /按本批画风重出定妆照/ })));
    await waitFor(() => expect(api.post).toHaveBeenCalledTimes(2));
    expect(api.post.mock.calls.map((c) => c[0])).toEqual(['/batches/b1/cast-refs/c1', '/batches/b1/cast-refs/c3']);
    expect(onBatchUpdate).toHaveBeenCalledTimes(1);
    expect(await screen.findByText('画风服务忙')).toBeTruthy();
  });

  it('keeps an appearance being typed when a job settles and the cards reload, then saves it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let jobs = [{ scope: 'cast_ref', batchId: 'b1', refKey: 'c1', status: 'running' }];
      const base = api.get.getMockImplementation()!;
      api.get.mockImplementation(async (path: string) => (path.startsWith('/generation-jobs') ? { jobs } : base(path)));
      const { onBind } = renderBinder({ batchId: 'b1' });
      await screen.findByTestId('cast-binder');
      const area = () => within(row('李婶')).getByLabelText('李婶 外貌描述串') as HTMLTextAreaElement;
      fireEvent.change(area(), { target: { value: '圆脸，盘发' } });

      jobs = [];
      const loadsBefore = api.get.mock.calls.filter((c) => c[0] === '/character-cards').length;
      await act(() => vi.advanceTimersByTimeAsync(4_100));
      await waitFor(() => expect(api.get.mock.calls.filter((c) => c[0] === '/character-cards').length).toBe(loadsBefore + 1));
      await act(async () => {});
      expect(area().value).toBe('圆脸，盘发');

      await act(async () => fireEvent.blur(area()));
      expect(api.patch).toHaveBeenCalledWith('/character-cards/c2', { appearance: '圆脸，盘发' });
      expect(onBind).toHaveBeenCalledTimes(1);
      expect(area().value).toBe('圆脸，盘发');
    } finally {
      vi.useRealTimers();
    }
  });
  it('never saves an appearance over one changed in another window: it shows the conflict and lets the user choose', async () => {
    const { onBind } = renderBinder();
    await screen.findByTestId('cast-binder');
    const area = () => within(row('张老汉')).getByLabelText('张老汉 外貌描述串') as HTMLTextAreaElement;
    fireEvent.change(area(), { target: { value: '花白短发，驼背' } });
    // another window saves the same card meanwhile; no event tells this page
    cards[0] = { ...cards[0], appearance: '花白短发，拄拐' };
    await act(async () => fireEvent.blur(area()));
    const notice = await within(row('张老汉')).findByTestId('edit-conflict');
    expect(api.patch).not.toHaveBeenCalled();
    expect(notice.textContent).toContain('此内容已在别处修改');
    expect(within(notice).getByTestId('edit-conflict-theirs').textContent).toBe('别处的内容：花白短发，拄拐');
    expect(area().value).toBe('花白短发，驼背');

    await act(async () => fireEvent.click(within(notice).getByRole('button', { name: '保留我的' })));
    expect(api.patch).toHaveBeenCalledWith('/character-cards/c1', { appearance: '花白短发，驼背' });
    expect(onBind).toHaveBeenCalledTimes(1);
    expect(within(row('张老汉')).queryByTestId('edit-conflict')).toBeNull();

    // type and delete over a change made elsewhere: nothing is saved, the other text shows
    fireEvent.change(area(), { target: { value: '花白短发，驼背。' } });
    cards[0] = { ...cards[0], appearance: '第三个窗口写的' };
    fireEvent.change(area(), { target: { value: '花白短发，驼背' } });
    await act(async () => fireEvent.blur(area()));
    expect(api.patch).toHaveBeenCalledTimes(1);
    expect(within(row('张老汉')).queryByTestId('edit-conflict')).toBeNull();

    fireEvent.change(area(), { target: { value: '又一版' } });
    cards[0] = { ...cards[0], appearance: '第四个窗口写的' };
    await act(async () => fireEvent.blur(area()));
    const again = await within(row('张老汉')).findByTestId('edit-conflict');
    await act(async () => fireEvent.click(within(again).getByRole('button', { name: '采用新的' })));
    expect(area().value).toBe('第四个窗口写的');
    expect(api.patch).toHaveBeenCalledTimes(1);
  });
});
