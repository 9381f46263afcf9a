import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';

type Handler = (payload: unknown) => void;

// A shell bridge whose events the test sends and whose commands it answers.
function fakeShell(answer: (cmd: string) => Promise<unknown>) {
  const handlers = new Map<string, Set<Handler>>();
  const invoke = vi.fn((cmd: string) => answer(cmd));
  window.__OVFW__ = {
    invoke,
    Channel: class {} as never,
    listen: (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
  };
  return { invoke, emit: (event: string) => act(() => handlers.get(event)?.forEach((h) => h({}))) };
}

// The store lives for one page load: every test starts from a fresh one.
async function freshPage() {
  vi.resetModules();
  const status = await import('@/lib/backend-status');
  const { BackendGoneNotice } = await import('./BackendGoneNotice');
  const { RetryButton } = await import('@/components/ui/retry-button');
  const retried = vi.fn();
  const view = () =>
    render(
      <>
        <BackendGoneNotice />
        <RetryButton onClick={retried} />
      </>,
    );
  return { status, view, retried };
}

const notice = () => screen.queryByTestId('backend-gone');
const retry = () => screen.queryByRole('button', { name: '重试' });

beforeEach(() => {
  vi.restoreAllMocks();
});

describe('the back end has ended while the app is open', () => {
  it('shows nothing while it runs; on the shell\'s word one lasting notice replaces every retry', async () => {
    const shell = fakeShell(async (cmd) => (cmd === 'backend_status' ? { state: 'running' } : null));
    const { status, view, retried } = await freshPage();
    status.watchBackend();
    view();
    await act(async () => {});
    expect(shell.invoke).toHaveBeenCalledWith('backend_status', undefined);
    expect(notice()).toBeNull();
    fireEvent.click(retry()!);
    expect(retried).toHaveBeenCalledTimes(1);

    await shell.emit(status.BACKEND_EXITED_EVENT);
    expect(notice()!.textContent).toContain('本地后台服务已退出');
    expect(screen.getByRole('button', { name: '重启应用' })).toBeTruthy();
    expect(retry()).toBeNull();
  });

  it('a page that loads after the end learns it by asking', async () => {
    fakeShell(async (cmd) => (cmd === 'backend_status' ? { state: 'ended' } : null));
    const { status, view } = await freshPage();
    status.watchBackend();
    view();
    expect(await screen.findByTestId('backend-gone')).toBeTruthy();
    expect(retry()).toBeNull();
  });

  it('restarts the app through the shell, and says so when that fails', async () => {
    let restart: () => Promise<unknown> = () => Promise.reject('restart refused');
    const shell = fakeShell((cmd) => (cmd === 'plugin:process|restart' ? restart() : Promise.resolve({ state: 'ended' })));
    const { status, view } = await freshPage();
    status.markBackendGone();
    view();
    fireEvent.click(screen.getByRole('button', { name: '重启应用' }));
    expect(await screen.findByText('自动重启失败，请手动关闭后重新打开软件')).toBeTruthy();
    expect(shell.invoke).toHaveBeenCalledWith('plugin:process|restart', undefined);

    restart = () => new Promise(() => {}); // the shell ends the page on its way
    fireEvent.click(screen.getByRole('button', { name: '重启应用' }));
    await act(async () => {});
    expect((screen.getByRole('button', { name: '重启应用' }) as HTMLButtonElement).disabled).toBe(true);
    expect(shell.invoke).toHaveBeenCalledTimes(2);
  });

  it('a chat turn cut off by the end says so and offers no retry of the turn', async () => {
    const { status } = await freshPage();
    const { ChatErrorBar } = await import('@/chat/ChatErrorBar');
    const bar = () => (
      <ChatErrorBar error={new TypeError('Failed to fetch')} fallbackText="出错了" onDismiss={() => {}} onRetry={() => {}} />
    );
    const { rerender } = render(bar());
    expect(screen.getByRole('button', { name: '重试本轮' })).toBeTruthy();
    act(() => status.markBackendGone());
    rerender(bar());
    expect(screen.getByRole('alert').textContent).toContain('本地后台服务已退出，请重启应用');
    expect(screen.queryByRole('button', { name: '重试本轮' })).toBeNull();
  });

  it('outside the shell asks nothing and shows nothing', async () => {
    const { status, view } = await freshPage();
    status.watchBackend();
    view();
    await act(async () => {});
    expect(notice()).toBeNull();
    expect(retry()).toBeTruthy();
  });
});
