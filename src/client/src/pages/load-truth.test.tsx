// Every page that lists what the back end holds, told the truth about its load: a load that
// failed reads as failed (never as an empty list), and once the back end is gone the frame's
// one notice speaks for it: no second alert, no last copy shown as current, no action offered.

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { BACKEND_GONE_TEXT } from '@/lib/backend-status';
import { CacheSettingsPage } from './CacheSettingsPage';
import { LibraryPage } from './LibraryPage';
import { MemoryPage } from './MemoryPage';
import { ResultsPage } from './ResultsPage';
import { TasksPage } from './TasksPage';
import { CastCardPicker } from './TaskWorkspacePage/CastCardPicker';
import { KeyframeAssetPicker } from './TaskWorkspacePage/KeyframeAssetPicker';
import { AssetPickerModal } from '@/components/AssetPickerModal';
import { CharacterImagePicker } from '@/components/CharacterImagePicker';
import type { CharacterCard, Clip } from '@/lib/types';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), put: vi.fn(), patch: vi.fn(), delete: vi.fn(), upload: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));
vi.mock('@/lib/ws', () => ({ wsOn: () => () => {} }));

// The back end's fate, set by each test (the real store lasts a whole page load).
const backend = vi.hoisted(() => {
  const listeners = new Set<() => void>();
  const state = { gone: false };
  return {
    state,
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    setGone: (gone: boolean) => {
      state.gone = gone;
      listeners.forEach((l) => l());
    },
  };
});
vi.mock('@/lib/backend-status', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/lib/backend-status')>();
  const { useSyncExternalStore } = await import('react');
  const isGone = () => backend.state.gone;
  return { ...real, isBackendGone: isGone, useBackendGone: () => useSyncExternalStore(backend.subscribe, isGone) };
});

/** A reply with nothing in it, as each page's requests would get from an empty back end. */
function emptyReply(path: string): unknown {
  if (path === '/memory') return { items: [], stats: { total: 0 }, sync: { bound: false, email: '', rev: 0, lastSyncMs: 0, lastError: '' } };
  if (path === '/cache/dir') return { dir: '/w/cache', isDefault: true, totalFiles: 0, totalSizeBytes: 0, subdirs: [] };
  if (path === '/cache/output-dir') return { dir: '/w/out', isDefault: true, folders: 0, fileCount: 0, sizeBytes: 0 };
  if (path.startsWith('/assets')) return { items: [], total: 0 };
  if (path === '/generation-jobs') return { jobs: [] };
  return [];
}

interface PageCase {
  name: string;
  page: ReactElement;
  /** What the page says of an empty list (or empty fields): never to be read for a failed one. */
  emptyClaims: (RegExp | (() => HTMLElement | null))[];
  /** Buttons whose action needs the back end, present once the page has loaded. */
  actions: string[];
  /** Shown once an empty reply has been applied. */
  loaded: () => Promise<unknown>;
}

const field = (label: string) => () => screen.queryByLabelText(label);

const PAGES: PageCase[] = [
  {
    name: 'library',
    page: <LibraryPage />,
    emptyClaims: [/还没有角色卡/, /^0 位$/],
    actions: ['上传图片', 'AI 生图'],
    loaded: () => screen.findByText(/还没有角色卡/),
  },
  {
    name: 'memory',
    page: <MemoryPage />,
    emptyClaims: [/还没有任何记忆/, /共 0 条/],
    actions: ['刷新', '手动添加', '查看'],
    loaded: () => screen.findByText(/还没有任何记忆/),
  },
  {
    name: 'cache',
    page: <CacheSettingsPage />,
    emptyClaims: [field('缓存目录'), field('成片存储目录'), /共 0 个文件/],
    actions: ['刷新'],
    loaded: () => screen.findByText(/共 0 个文件/),
  },
  {
    name: 'results',
    page: <ResultsPage />,
    emptyClaims: [/还没有任务/, /^0 个任务/],
    actions: ['刷新'],
    loaded: () => screen.findByText(/^0 个任务/),
  },
  {
    name: 'tasks',
    page: <TasksPage />,
    emptyClaims: [/还没有任务/, /^0 个任务$/],
    actions: [],
    loaded: () => screen.findByText(/还没有任务/),
  },
  {
    name: 'library picker',
    page: <AssetPickerModal type="scene" needName="小卖部" onConfirm={() => {}} onClose={() => {}} />,
    emptyClaims: [/还没有图/],
    actions: [],
    loaded: () => screen.findByText(/还没有图/),
  },
  {
    name: 'portrait picker',
    page: <CharacterImagePicker card={{ id: 'c', name: '阿明', appearance: '', images: [] } as unknown as CharacterCard} onConfirm={() => {}} onClose={() => {}} />,
    emptyClaims: [/还没有图/],
    actions: [],
    loaded: () => screen.findByText(/还没有图/),
  },
  {
    name: 'cast card picker',
    page: <CastCardPicker needName="阿明" onConfirm={() => {}} onClose={() => {}} />,
    emptyClaims: [/角色库还没有卡/],
    actions: [],
    loaded: () => screen.findByText(/角色库还没有卡/),
  },
  {
    name: 'keyframe picker',
    page: <KeyframeAssetPicker clip={{ id: 'k', index: 0 } as Clip} onPicked={() => {}} onClose={() => {}} />,
    emptyClaims: [/素材库还没有图/],
    actions: [],
    loaded: () => screen.findByText(/素材库还没有图/),
  },
];

function claimsShown(claims: PageCase['emptyClaims']): string[] {
  return claims
    .filter((c) => (c instanceof RegExp ? screen.queryAllByText(c).length > 0 : c() !== null))
    .map(String);
}

const view = (page: ReactElement) => render(<MemoryRouter>{page}</MemoryRouter>);

beforeEach(() => {
  backend.setGone(false);
  api.get.mockImplementation(async (path: string) => emptyReply(path.split('?')[0]));
});

describe.each(PAGES)('$name', ({ page, emptyClaims, actions, loaded }) => {
  it('shows a failed load as failed, with its reason and a retry, never as an empty list', async () => {
    api.get.mockRejectedValue(new Error('数据库被锁'));
    view(page);
    const failed = await screen.findAllByTestId('load-failed');
    expect(failed[0].textContent).toMatch(/加载失败.*数据库被锁/);
    expect(within(failed[0]).getByRole('button', { name: '重试' })).toBeTruthy();
    expect(claimsShown(emptyClaims)).toEqual([]);
  });

  it('while the back end is gone: no second alert, no retry, no empty list, no action', async () => {
    backend.setGone(true);
    api.get.mockRejectedValue(new Error(BACKEND_GONE_TEXT));
    view(page);
    await screen.findAllByTestId('load-failed');
    // The frame's lasting notice is the one alert; the page does not repeat it.
    expect(screen.queryAllByRole('alert')).toEqual([]);
    expect(screen.queryAllByText(new RegExp(BACKEND_GONE_TEXT))).toEqual([]);
    expect(screen.queryAllByRole('button', { name: '重试' })).toEqual([]);
    expect(claimsShown(emptyClaims)).toEqual([]);
    for (const name of actions) {
      for (const button of screen.queryAllByRole('button', { name: new RegExp(name) })) expect(button, name).toHaveProperty('disabled', true);
    }
  });

  it('once the back end is gone, the list read before is not passed off as current and its actions are off', async () => {
    view(page);
    await loaded();
    for (const name of actions) expect(screen.getByRole('button', { name: new RegExp(name) }), name).toHaveProperty('disabled', false);
    act(() => backend.setGone(true));
    expect(screen.getAllByTestId('load-failed').length).toBeGreaterThan(0);
    expect(claimsShown(emptyClaims)).toEqual([]);
    expect(screen.queryAllByRole('alert')).toEqual([]);
    for (const name of actions) {
      for (const button of screen.queryAllByRole('button', { name: new RegExp(name) })) expect(button, name).toHaveProperty('disabled', true);
    }
  });
});
