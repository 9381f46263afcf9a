import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { AssetList } from '@/lib/types';
import { holdCalls } from '@/test/held';
import { ReferenceImagePicker } from './ReferenceImagePicker';

const api = vi.hoisted(() => ({ get: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));

const listOf = (...names: string[]): AssetList =>
  ({ items: names.map((name) => ({ id: name, name, files: [{ path: `library/${name}.png` }] })), total: names.length }) as AssetList;

describe('ReferenceImagePicker', () => {
  it('keeps the tiles shown until the chosen type answers, and drops a late answer for a type left', async () => {
    const held = holdCalls<AssetList>();
    api.get.mockImplementation((path: string, signal?: AbortSignal) => {
      const reply = held.fn(path);
      // as fetch does: an aborted request fails at once
      const call = held.calls.at(-1)!;
      signal?.addEventListener('abort', () => call.reject(new DOMException('aborted', 'AbortError')));
      return reply;
    });
    render(<ReferenceImagePicker defaultType="scene" excludePaths={[]} remaining={3} onConfirm={() => {}} onClose={() => {}} />);
    const names = () => screen.queryAllByTestId('reference-tile').map((t) => t.getAttribute('title'));
    expect(screen.getByText('加载素材…')).toBeTruthy();
    await act(async () => held.calls[0].resolve(listOf('小卖部', '石桥')));
    expect(names()).toEqual(['小卖部', '石桥']);

    fireEvent.click(screen.getByRole('button', { name: '道具' }));
    fireEvent.click(screen.getByRole('button', { name: '角色' }));
    await waitFor(() =>
      expect(held.calls.map((c) => c.args[0])).toEqual([
        '/assets?type=scene&pageSize=200',
        '/assets?type=prop&pageSize=200',
        '/assets?type=character&pageSize=200',
      ]),
    );
    expect(names()).toEqual(['小卖部', '石桥']);

    await act(async () => held.calls[2].resolve(listOf('张老汉')));
    await act(async () => held.calls[1].resolve(listOf('柴刀')));
    expect(names()).toEqual(['张老汉']);
  });
});
