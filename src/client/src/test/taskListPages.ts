// What the tests of the pages that list tasks share: the back end's paged task list, and
// the column before its first list arrived.
import { act, fireEvent, screen } from '@testing-library/react';
import { expect } from 'vitest';
import { ASSET_NEED_KEYS } from '@/lib/asset-plan';
import type { Batch, TaskListEntry } from '@/lib/types';
import type { Deferred } from './held';

/** What the back end answers of a task for `view=card`: what the lists read, no more. */
export function cardOf(task: Batch): TaskListEntry {
  const plan = task.assetPlan;
  const needs = Object.fromEntries(
    ASSET_NEED_KEYS.filter((kind) => (plan?.needs?.[kind]?.length ?? 0) > 0).map((kind) => [kind, plan!.needs[kind]!.map(({ name }) => ({ name }))]),
  );
  return {
    id: task.id,
    name: task.name,
    status: task.status,
    createdAt: task.createdAt,
    finishedAt: task.finishedAt ?? null,
    error: task.error ?? null,
    stats: task.stats,
    defaults: { resolution: task.defaults?.resolution, aspectRatio: task.defaults?.aspectRatio },
    assetPlan: plan && Object.keys(needs).length > 0 ? { needs, cast: plan.cast, bound: plan.bound } : null,
  };
}

/**
 * Newest first, paged like the back end: `?pageSize=&page=` or `?pageSize=&offset=`; with
 * `view=card`, the card of each task.
 */
export function pagedList(store: () => Batch[]) {
  return async (path: string): Promise<TaskListEntry[]> => {
    const q = new URLSearchParams(path.split('?')[1] ?? '');
    const size = Number(q.get('pageSize')) || Infinity;
    const from = q.has('offset') ? Number(q.get('offset')) : (Number(q.get('page') ?? 1) - 1) * size;
    const page = store().slice(from, from + size);
    return q.get('view') === 'card' ? page.map(cardOf) : page;
  };
}

/**
 * With the page's first list held in `first`: the column says it is loading, then why the
 * list failed, never `empty` (there being nothing to list); a retry brings the task named
 * `arrives`.
 */
export async function expectFirstListLoadingThenFailure(first: Deferred<Batch[]>, { empty, arrives }: { empty: string; arrives: string }) {
  await act(async () => {});
  expect(screen.queryByText(empty)).toBeNull();
  expect(screen.getByText('加载任务…')).toBeTruthy();

  await act(async () => first.reject(new Error('无法连接本地后台服务')));
  expect(screen.queryByText(empty)).toBeNull();
  expect(screen.getByRole('alert').textContent).toContain('无法连接本地后台服务');

  fireEvent.click(screen.getByRole('button', { name: '重试' }));
  await screen.findByText(arrives);
  expect(screen.queryByRole('alert')).toBeNull();
}
