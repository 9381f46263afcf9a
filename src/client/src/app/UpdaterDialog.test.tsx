import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ShellBridge } from '@/shell/bridge';
import { downloadPercent, UpdaterDialog, UPDATE_CHECK_DELAY_MS, UPDATE_CHECK_TIMEOUT_MS } from './UpdaterDialog';

type Handler = (args: Record<string, unknown>) => Promise<unknown>;

interface Deferred {
  promise: Promise<unknown>;
  resolve: (v?: unknown) => void;
  reject: (e: unknown) => void;
}
function deferred(): Deferred {
  let resolve!: (v?: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const HANDLE = { rid: 3, currentVersion: '1.0.14', version: '1.0.15', date: null, body: '修复若干问题\n提升稳定性', rawJson: {} };

// A stand-in for the shell's bridge: args cross as JSON, as they do in the shell, so a
// channel arrives as "__CHANNEL__:<id>".
function installShell(handlers: Record<string, Handler>) {
  const channels = new Map<number, { onmessage: (m: unknown) => void }>();
  let nextId = 1;
  class FakeChannel {
    id = nextId++;
    onmessage: (m: unknown) => void = () => {};
    constructor(onmessage?: (m: unknown) => void) {
      if (onmessage) this.onmessage = onmessage;
      channels.set(this.id, this);
    }
  }
  const invoke = vi.fn((cmd: string, args?: Record<string, unknown>) => {
    const handler = handlers[cmd];
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    return handler(JSON.parse(JSON.stringify(args ?? {})));
  });
  window.__OVFW__ = { invoke, Channel: FakeChannel } as unknown as ShellBridge;
  const emit = (channelArg: unknown, message: unknown) =>
    act(() => channels.get(Number(String(channelArg).split(':')[1]))!.onmessage(message));
  return { invoke, emit };
}

const calls = (invoke: ReturnType<typeof vi.fn>, cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd);

// Mounts the dialog and lets the 8 s timer fire.
async function mountAndWait() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const view = render(<UpdaterDialog />);
  await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS));
  vi.useRealTimers();
  return view;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('UpdaterDialog: the check', () => {
  it('asks the shell once, 8 s after mount, with a time limit, and offers the update', async () => {
    const { invoke } = installShell({ 'plugin:updater|check': async () => HANDLE });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    render(<UpdaterDialog />);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS - 1));
    expect(invoke).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    vi.useRealTimers();

    const dialog = await screen.findByRole('dialog');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0][0]).toBe('plugin:updater|check');
    // A server that never answers must not hold the check for as long as it likes.
    expect(invoke.mock.calls[0][1]).toEqual({ timeout: UPDATE_CHECK_TIMEOUT_MS });
    expect(dialog.querySelector('h2')!.textContent).toBe(' 发现新版本 v1.0.15');
    expect(screen.getByTestId('update-notes').textContent).toBe('修复若干问题\n提升稳定性');
    expect(screen.getByRole('button', { name: '稍后再说' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '立即更新' })).toBeTruthy();
  });

  it.each<[string, Handler | null]>([
    ['no update', async () => null],
    ['a failed check', async () => Promise.reject('Command plugin:updater|check not allowed by ACL')],
  ])('shows nothing after %s', async (_name, handler) => {
    const { invoke } = installShell({ 'plugin:updater|check': handler! });
    const { container } = await mountAndWait();
    await waitFor(() => expect(invoke).toHaveBeenCalledTimes(1));
    await act(async () => {});
    expect(container.innerHTML).toBe('');
  });

  it('never checks outside the shell, nor after an early unmount', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const outside = render(<UpdaterDialog />);
    const { invoke } = installShell({ 'plugin:updater|check': async () => HANDLE });
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS * 2));
    expect(invoke).not.toHaveBeenCalled();
    expect(outside.container.innerHTML).toBe('');
    outside.unmount();

    const early = render(<UpdaterDialog />);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS - 100));
    early.unmount();
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS));
    expect(invoke).not.toHaveBeenCalled();
  });

  it('shows no notes box for an update without notes, and stays closed once closed', async () => {
    const { invoke } = installShell({ 'plugin:updater|check': async () => ({ ...HANDLE, body: null }) });
    const { container } = await mountAndWait();
    await screen.findByRole('dialog');
    expect(screen.queryByTestId('update-notes')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '稍后再说' }));
    expect(container.innerHTML).toBe('');
    expect(calls(invoke, 'plugin:updater|check')).toHaveLength(1);
  });
});

describe('UpdaterDialog: download and install', () => {
  async function startDownload() {
    const downloads: { args: Record<string, unknown>; result: Deferred }[] = [];
    const restart = deferred();
    const shell = installShell({
      'plugin:updater|check': async () => HANDLE,
      'plugin:updater|download_and_install': (args) => {
        const result = deferred();
        downloads.push({ args, result });
        return result.promise;
      },
      'plugin:process|restart': () => restart.promise,
    });
    await mountAndWait();
    fireEvent.click(await screen.findByRole('button', { name: '立即更新' }));
    await screen.findByText(/正在下载并安装更新/);
    return { ...shell, downloads, restart };
  }

  const bar = () => screen.getByRole('progressbar') as HTMLElement;
  const progressLine = () => bar().parentElement!.nextElementSibling!.textContent;

  it('hands the handle and a channel over, and shows progress in percent', async () => {
    const { downloads, emit } = await startDownload();
    expect(downloads).toHaveLength(1);
    expect(downloads[0].args.rid).toBe(3);
    expect(String(downloads[0].args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);

    // While downloading there is no way to close the dialog.
    expect(screen.queryByRole('button', { name: '关闭' })).toBeNull();
    fireEvent.click(document.querySelector('[data-slot="modal-backdrop"]')!);
    expect(screen.getByRole('dialog')).toBeTruthy();

    const ch = downloads[0].args.onEvent;
    await emit(ch, { event: 'Started', data: { contentLength: 1000 } });
    expect(progressLine()).toBe('已下载 0% 请勿关闭软件');
    await emit(ch, { event: 'Progress', data: { chunkLength: 254 } });
    expect(bar().style.width).toBe('25%');
    expect(progressLine()).toBe('已下载 25% 请勿关闭软件');
    await emit(ch, { event: 'Progress', data: { chunkLength: 900 } });  // more than announced
    expect(bar().style.width).toBe('100%');
    expect(progressLine()).toBe('已下载 100% 请勿关闭软件');
    await emit(ch, { event: 'Finished' });
    expect(progressLine()).toBe('已下载 100% 请勿关闭软件');
  });

  it('shows a 30% bar and no percent when the length is unknown', async () => {
    const { downloads, emit } = await startDownload();
    await emit(downloads[0].args.onEvent, { event: 'Started', data: {} });
    await emit(downloads[0].args.onEvent, { event: 'Progress', data: { chunkLength: 500 } });
    expect(bar().style.width).toBe('30%');
    expect(progressLine()).toBe('下载中… 请勿关闭软件');
  });

  it('shows the failure, retries from nothing, then offers the restart', async () => {
    const { downloads, emit, invoke, restart } = await startDownload();
    await emit(downloads[0].args.onEvent, { event: 'Started', data: { contentLength: 100 } });
    await emit(downloads[0].args.onEvent, { event: 'Progress', data: { chunkLength: 60 } });
    await act(async () => downloads[0].result.reject('invalid updater binary format'));
    expect(await screen.findByText('更新失败：invalid updater binary format')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await screen.findByText(/正在下载并安装更新/);
    expect(downloads).toHaveLength(2);
    await emit(downloads[1].args.onEvent, { event: 'Started', data: { contentLength: 100 } });
    await emit(downloads[1].args.onEvent, { event: 'Progress', data: { chunkLength: 10 } });
    expect(progressLine()).toBe('已下载 10% 请勿关闭软件');

    // Where the install returns without ending the shell, a restart is offered.
    await act(async () => downloads[1].result.resolve(null));
    expect(await screen.findByText('更新已就绪，重启后生效')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '立即重启' }));
    await waitFor(() => expect(calls(invoke, 'plugin:process|restart')).toHaveLength(1));
    await act(async () => restart.reject('restart failed'));
    expect(await screen.findByText('自动重启失败，请手动关闭后重新打开软件')).toBeTruthy();
    expect(screen.getByText('更新已就绪，重启后生效')).toBeTruthy();
  });

  it('shows the message of an Error and closes from the error state', async () => {
    const { downloads } = await startDownload();
    await act(async () => downloads[0].result.reject(new Error('Download request failed with status: 404 Not Found')));
    expect(await screen.findByText('更新失败：Download request failed with status: 404 Not Found')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: '关闭' }).at(-1)!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('downloadPercent', () => {
  it.each([
    [0, 0, null],
    [50, 0, null],
    [0, 200, 0],
    [1, 200, 1],
    [199, 200, 100],
    [300, 200, 100],
  ])('%i of %i bytes is %s', (done, total, percent) => {
    expect(downloadPercent(done, total)).toBe(percent);
  });
});
