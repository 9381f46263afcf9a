import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { TasksPage } from '../TasksPage';

// A full disk as the page meets it, through the real API client: the back end's 507 envelope
// on a write, and a batch its run left failed with words about disk space.

vi.mock('@/lib/ws', () => ({ wsOn: () => () => {} }));

const STOPPED = '磁盘空间不足，生成已停止：请清理数据所在磁盘的空间后点「开跑」继续';
const REFUSED = '磁盘空间不足，无法保存：请清理数据所在磁盘的空间后重试';

const envelope = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

beforeEach(() => {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = new URL(url).pathname;
      if (path === '/api/batches' && (init?.method ?? 'GET') === 'GET') {
        return envelope(200, {
          code: 0,
          message: 'ok',
          data: [{ id: 'b1', name: '满盘任务', status: 'failed', createdAt: '2025-03-01T10:00:00Z', error: { message: STOPPED } }],
        });
      }
      if (path === '/api/batches/b1/start') return envelope(507, { code: 507, message: REFUSED, data: null });
      return envelope(404, { code: 404, message: '接口不存在', data: null });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('a full disk on the task list', () => {
  it('shows why the run stopped on the card, and why starting again is refused', async () => {
    render(
      <MemoryRouter initialEntries={['/tasks']} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <Routes>
          <Route path="/tasks" element={<TasksPage />} />
        </Routes>
      </MemoryRouter>,
    );
    const card = (await screen.findByText('满盘任务')).closest('[data-testid="task-card"]') as HTMLElement;
    expect(within(card).getByText(STOPPED)).toBeTruthy();

    fireEvent.click(within(card).getByRole('button', { name: '开跑' }));
    expect((await screen.findByRole('alert')).textContent).toBe(REFUSED);
  });
});
