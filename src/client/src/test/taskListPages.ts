// What the tests of the pages that list tasks share: the back end's paged task list, and
// the column before its first list arrived.
import { act, fireEvent, screen } from '@testing-library/react';
import { expect } from 'vitest';
import type { Batch } from '@/lib/types';
import type { Deferred } from './held';

/** Newest first, paged like the back end: `?pageSize=&page=` or `?pageSize=&offset=`. */
export function pagedList(store: () => Batch[]) {
  return async (path: string) => {
    const q = new URLSearchParams(path.split('?')[1] ?? '');
    const size = Number(q.get('pageSize')) || Infinity;
    const from = q.has('offset') ? Number(q.get('offset')) : (Number(q.get('page') ?? 1) - 1) * size;
    return store().slice(from, from + size);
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
