import { afterEach, describe, expect, it, vi } from 'vitest';

type Handler = (...args: unknown[]) => void;

class FakeSocket {
  handlers = new Map<string, Set<Handler>>();
  active = true;
  connected = false;
  connect = vi.fn();
  disconnect = vi.fn(() => {
    this.active = false;
    return this;
  });
  on(event: string, h: Handler) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(h);
    return this;
  }
  off(event: string, h: Handler) {
    this.handlers.get(event)?.delete(h);
    return this;
  }
  fire(event: string, ...args: unknown[]) {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(...args);
  }
}

async function loadWs(token: { value: string }) {
  vi.resetModules();
  const sockets: FakeSocket[] = [];
  const io = vi.fn((_url: string, _opts: Record<string, unknown>) => {
    const s = new FakeSocket();
    sockets.push(s);
    return s;
  });
  vi.doMock('socket.io-client', () => ({ io }));
  vi.doMock('./api', () => ({
    apiBase: () => 'http://127.0.0.1:3100',
    getLocalToken: () => token.value,
    ensureLocalCredentials: vi.fn(async () => {}),
  }));
  const ws = await import('./ws');
  const status = await import('./backend-status');
  return { ws, io, sockets, status };
}

afterEach(() => {
  vi.doUnmock('socket.io-client');
  vi.doUnmock('./api');
});

describe('wsOn', () => {
  it('makes one client with path, transport order and a token asked at every attempt', async () => {
    const token = { value: '' };
    const { ws, io, sockets } = await loadWs(token);
    ws.wsOn('batch:updated', () => {});
    ws.wsOn('job:updated', () => {});
    expect(io).toHaveBeenCalledOnce();
    const [url, opts] = io.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:3100');
    expect(opts).toMatchObject({ path: '/ws', transports: ['websocket', 'polling'] });
    const auth = opts.auth as (cb: (data: object) => void) => void;
    const seen: object[] = [];
    auth((d) => seen.push(d));
    token.value = 'tok';
    auth((d) => seen.push(d));
    expect(seen).toEqual([{ token: '' }, { token: 'tok' }]);
    expect(sockets).toHaveLength(1);
  });

  it('removes exactly the handler it registered', async () => {
    const { ws, sockets } = await loadWs({ value: 't' });
    const a = vi.fn();
    const b = vi.fn();
    const offA = ws.wsOn('clip:updated', a);
    ws.wsOn('clip:updated', b);
    offA();
    sockets[0].fire('clip:updated', { id: 1 });
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledOnce();
  });

  it('after a refusal without token, reconnects once the token has arrived', async () => {
    const token = { value: '' };
    const { ws, io, sockets } = await loadWs(token);
    ws.wsOn('batch:updated', () => {});
    const s = sockets[0];
    const auth = io.mock.calls[0][1].auth as (cb: (data: object) => void) => void;

    auth(() => {});
    s.active = true; // a transport error: the library retries by itself
    s.fire('connect_error', new Error('xhr poll error'));
    await Promise.resolve();
    expect(s.connect).not.toHaveBeenCalled();

    s.active = false; // refused by the server: the library gives up
    s.fire('connect_error', new Error('unauthorized'));
    await new Promise((r) => setTimeout(r));
    expect(s.connect).not.toHaveBeenCalled(); // still no token: no loop

    token.value = 'tok';
    s.fire('connect_error', new Error('unauthorized'));
    await new Promise((r) => setTimeout(r));
    expect(s.connect).toHaveBeenCalledOnce();
  });

  it('after the channel drops and comes back, each listener reloads once for what it missed', async () => {
    const { ws, sockets } = await loadWs({ value: 't' });
    const reload = vi.fn();
    const other = vi.fn();
    ws.wsOn('batch:updated', reload);
    ws.wsOn('job:updated', reload);
    ws.wsOn('clip:updated', other);
    const s = sockets[0];

    s.fire('connect'); // the first connection: nothing was missed
    expect(reload).not.toHaveBeenCalled();
    expect(other).not.toHaveBeenCalled();

    s.fire('disconnect', 'transport close');
    s.fire('connect');
    expect(reload).toHaveBeenCalledOnce();
    expect(other).toHaveBeenCalledOnce();
    expect(reload.mock.calls[0]).toEqual([]);

    const off = ws.wsOn('batch:deleted', vi.fn());
    off();
    s.fire('disconnect', 'transport close');
    s.fire('connect');
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it('once the back end has ended, closes the channel for good and opens none', async () => {
    const token = { value: 'tok' };
    const { ws, io, sockets, status } = await loadWs(token);
    const reload = vi.fn();
    ws.wsOn('batch:updated', reload);
    const s = sockets[0];
    status.markBackendGone();
    expect(s.disconnect).toHaveBeenCalledOnce();

    // A late refusal with a new token does not bring it back.
    token.value = 'tok2';
    s.fire('connect_error', new Error('unauthorized'));
    await new Promise((r) => setTimeout(r));
    expect(s.connect).not.toHaveBeenCalled();

    // A page opened now listens to nothing.
    const off = ws.wsOn('job:updated', reload);
    off();
    expect(io).toHaveBeenCalledOnce();
  });

  it('a page that finds the back end ended before listening opens no channel', async () => {
    const { ws, io, status } = await loadWs({ value: 'tok' });
    status.markBackendGone();
    ws.wsOn('batch:updated', () => {});
    expect(io).not.toHaveBeenCalled();
  });
});
