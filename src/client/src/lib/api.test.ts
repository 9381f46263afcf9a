import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Api = typeof import('./api');

const BASE = 'http://127.0.0.1:3100';
const CREDS = { token: 't'.repeat(72), mediaKey: 'm'.repeat(36) };

function installBridge(invoke: (cmd: string, args?: unknown) => Promise<unknown>) {
  window.__OVFW__ = { invoke: vi.fn(invoke), Channel: class {} as never };
  return window.__OVFW__.invoke as ReturnType<typeof vi.fn>;
}

function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

/** A fresh copy of the module (its state is per page load), with fetch mocked before any patch. */
async function loadApi(fetchImpl?: (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>) {
  vi.resetModules();
  const browserFetch = vi.fn(fetchImpl ?? (async () => jsonResponse({ code: 0, message: '', data: null })));
  globalThis.fetch = browserFetch as typeof fetch;
  const api: Api = await import('./api');
  return { api, browserFetch };
}

const realFetch = globalThis.fetch;
afterEach(() => {
  globalThis.fetch = realFetch;
  vi.useRealTimers();
});

describe('ensureLocalCredentials', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('shares one run between concurrent callers and stores the credentials', async () => {
    const invoke = installBridge(async () => CREDS);
    const { api } = await loadApi();
    const a = api.ensureLocalCredentials();
    const b = api.ensureLocalCredentials();
    expect(a).toBe(b);
    await Promise.all([a, b]);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('local_api_credentials', undefined);
    expect(api.getLocalToken()).toBe(CREDS.token);
    expect(api.getMediaKey()).toBe(CREDS.mediaKey);
    // Once done, later calls never ask the shell again.
    await api.ensureLocalCredentials();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['null', null],
    ['a rejected invoke', 'reject'],
    ['an empty token', { token: '', mediaKey: CREDS.mediaKey }],
    ['a missing token', { mediaKey: CREDS.mediaKey }],
    ['a missing media key', { token: CREDS.token }],
    ['a non-object', 'creds'],
  ])('counts %s as a failed try: 20 tries, 500 ms apart, one log line', async (_name, reply) => {
    const invoke = installBridge(async () => {
      if (reply === 'reject') throw 'boom';
      return reply;
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { api } = await loadApi();
    let settled = false;
    const run = api.ensureLocalCredentials().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(500 * 19);
    expect(invoke).toHaveBeenCalledTimes(20);
    expect(settled).toBe(false); // waits after the 20th try too
    await vi.advanceTimersByTimeAsync(500);
    await run;
    expect(settled).toBe(true);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors).toHaveBeenCalledWith('[local-auth] 未取得本地接口令牌，本地请求将被拒绝（403）');
    expect(api.getLocalToken()).toBe('');
  });

  it('starts a fresh run after a failed one and succeeds when the shell is ready', async () => {
    let ready = false;
    const invoke = installBridge(async () => (ready ? CREDS : null));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { api } = await loadApi();
    const first = api.ensureLocalCredentials();
    await vi.advanceTimersByTimeAsync(10_000);
    await first;
    expect(invoke).toHaveBeenCalledTimes(20);
    ready = true;
    const second = api.ensureLocalCredentials();
    expect(second).not.toBe(first);
    await second;
    expect(invoke).toHaveBeenCalledTimes(21);
    expect(api.getLocalToken()).toBe(CREDS.token);
  });

  it('does nothing outside the shell', async () => {
    const { api } = await loadApi();
    await api.ensureLocalCredentials();
    expect(api.getLocalToken()).toBe('');
  });

  // The shell hands the credentials out only once its back end is ready and known to be
  // its own, which may take far longer than one run of 20 tries.
  it('before the first render, waits for a shell whose back end is slow to become ready', async () => {
    let ready = false;
    const invoke = installBridge(async () => (ready ? CREDS : null));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { api } = await loadApi();
    let settled = false;
    const run = api.ensureStartupCredentials().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(settled).toBe(false);
    expect(invoke.mock.calls.length).toBeGreaterThan(100);
    ready = true;
    await vi.advanceTimersByTimeAsync(500);
    await run;
    expect(api.getLocalToken()).toBe(CREDS.token);
    expect(errors).not.toHaveBeenCalled();
  });

  it('asks at once when the shell says it released the credentials', async () => {
    let ready = false;
    const listeners = new Map<string, (payload: unknown) => void>();
    const invoke = installBridge(async () => (ready ? CREDS : null));
    window.__OVFW__!.listen = (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    };
    const { api } = await loadApi();
    const run = api.ensureStartupCredentials();
    await vi.advanceTimersByTimeAsync(0);
    expect(invoke).toHaveBeenCalledTimes(1);
    ready = true;
    listeners.get('local-credentials-released')?.(null);
    await run; // no timer advanced: the pause was cut short
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(api.getMediaKey()).toBe(CREDS.mediaKey);
    expect(listeners.size).toBe(0); // stopped listening once done
  });
});

describe('installFetchAuthPatch', () => {
  it('wraps fetch once; only back-end /api URLs get the token and wait for credentials', async () => {
    const invoke = installBridge(async () => CREDS);
    const { api, browserFetch } = await loadApi();
    api.installFetchAuthPatch();
    const patched = globalThis.fetch;
    api.installFetchAuthPatch();
    expect(globalThis.fetch).toBe(patched);
    expect(patched).not.toBe(browserFetch);

    const cases: Array<[string, RequestInfo | URL, string | null]> = [
      ['api text URL', `${BASE}/api/batches`, CREDS.token],
      ['api URL object', new URL(`${BASE}/api/app/policy`), CREDS.token],
      ['api request object', new Request(`${BASE}/api/media?path=a`), CREDS.token],
      ['back end outside /api', `${BASE}/health`, null],
      ['another host', 'https://example.com/api/x', null],
      ['another port', 'http://127.0.0.1:3101/api/x', null],
    ];
    for (const [name, input, expected] of cases) {
      browserFetch.mockClear();
      await fetch(input);
      const init = browserFetch.mock.calls[0][1] as RequestInit | undefined;
      const sent = init?.headers ? new Headers(init.headers).get('x-ov-token') : null;
      expect(sent, name).toBe(expected);
      expect(browserFetch.mock.calls[0][0], name).toBe(input);
    }
    // One run of tries served every /api request.
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('does not ask the shell for requests outside /api', async () => {
    const invoke = installBridge(async () => CREDS);
    const { api, browserFetch } = await loadApi();
    api.installFetchAuthPatch();
    await fetch(`${BASE}/socket.io/`);
    await fetch('https://example.com/');
    expect(invoke).not.toHaveBeenCalled();
    expect(browserFetch).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['call headers win over the request object', { 'x-a': 'call' }, { 'x-a': 'req', 'x-b': 'req' }, { 'x-a': 'call', 'x-b': null }],
    ['request headers are used when the call has none', undefined, { 'x-a': 'req' }, { 'x-a': 'req' }],
    ['a caller token is replaced', { 'X-Ov-Token': 'forged' }, undefined, { 'x-ov-token': CREDS.token }],
  ])('header precedence: %s', async (_name, callHeaders, requestHeaders, expected) => {
    installBridge(async () => CREDS);
    const { api, browserFetch } = await loadApi();
    api.installFetchAuthPatch();
    const input = new Request(`${BASE}/api/x`, { headers: requestHeaders });
    await fetch(input, callHeaders ? { headers: callHeaders } : undefined);
    const headers = new Headers((browserFetch.mock.calls[0][1] as RequestInit).headers);
    for (const [k, v] of Object.entries(expected)) expect(headers.get(k)).toBe(v);
    expect(headers.get('x-ov-token')).toBe(CREDS.token);
  });

  it('sends no token header while credentials are missing', async () => {
    vi.useFakeTimers();
    installBridge(async () => null);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { api, browserFetch } = await loadApi();
    api.installFetchAuthPatch();
    const pending = fetch(`${BASE}/api/x`);
    await vi.advanceTimersByTimeAsync(10_000);
    await pending;
    const headers = new Headers((browserFetch.mock.calls[0][1] as RequestInit).headers);
    expect(headers.has('x-ov-token')).toBe(false);
  });

  it('outside the shell leaves fetch alone', async () => {
    const { api, browserFetch } = await loadApi();
    api.installFetchAuthPatch();
    expect(globalThis.fetch).toBe(browserFetch);
  });
});

describe('localApi', () => {
  it('sends JSON with the content type on every method; post without a body sends {}', async () => {
    const { api, browserFetch } = await loadApi();
    await api.localApi.get('/a?x=1');
    await api.localApi.post('/b');
    await api.localApi.put('/c', { n: 1 });
    await api.localApi.patch('/d', { n: 2 });
    await api.localApi.delete('/e');
    const sent = browserFetch.mock.calls.map(([url, init]) => ({
      url,
      method: (init as RequestInit).method,
      body: (init as RequestInit).body,
      type: new Headers((init as RequestInit).headers).get('content-type'),
    }));
    expect(sent).toEqual([
      { url: `${BASE}/api/a?x=1`, method: 'GET', body: undefined, type: 'application/json' },
      { url: `${BASE}/api/b`, method: 'POST', body: '{}', type: 'application/json' },
      { url: `${BASE}/api/c`, method: 'PUT', body: '{"n":1}', type: 'application/json' },
      { url: `${BASE}/api/d`, method: 'PATCH', body: '{"n":2}', type: 'application/json' },
      { url: `${BASE}/api/e`, method: 'DELETE', body: undefined, type: 'application/json' },
    ]);
  });

  it.each([
    ['data of a success envelope', jsonResponse({ code: 0, message: '', data: { a: 1 } }), { value: { a: 1 } }],
    ['a success envelope under an error status', jsonResponse({ code: 0, message: '', data: 7 }, 500), { value: 7 }],
    ['the message of code ≠ 0', jsonResponse({ code: 3, message: '任务不存在', data: null }, 404), { error: '任务不存在' }],
    ['the fallback text for code 5 and no message', jsonResponse({ code: 5, message: '', data: null }), { error: '请求失败(5)' }],
    ['the page\'s words for a non-JSON body', new Response('<html>oops</html>', { status: 502 }), { error: '本地后台服务的回复无法读取（HTTP 502）' }],
  ])('yields %s', async (_name, response, expected) => {
    const { api } = await loadApi(async () => response);
    const outcome = api.localApi.get('/x');
    if ('value' in expected) await expect(outcome).resolves.toEqual(expected.value);
    else await expect(outcome).rejects.toThrow(expected.error);
  });

  it('keeps a refusal\'s code and data on the error, for callers that act on them', async () => {
    const stored = { id: 'c1', text: '别处的台词' };
    const { api } = await loadApi(async () => jsonResponse({ code: 409, message: '此内容已在别处修改', data: stored }, 409));
    const refusal = await api.localApi.patch('/x', {}).catch((e: unknown) => e);
    expect(refusal).toBeInstanceOf(api.ApiFailure);
    expect(refusal).toMatchObject({ message: '此内容已在别处修改', code: 409, data: stored });
  });

  it('yields nothing on 204 without reading the body', async () => {
    const response = new Response(null, { status: 204 });
    const json = vi.spyOn(response, 'json');
    const { api } = await loadApi(async () => response);
    await expect(api.localApi.delete('/x')).resolves.toBeUndefined();
    expect(json).not.toHaveBeenCalled();
  });

  it.each([
    ['get', (api: Api) => api.localApi.get('/x')],
  ])('words a failure of %s in the page\'s own terms only, keeping the engine\'s text as the cause', async (_name, call) => {
    for (const engineText of ['Load failed', 'Failed to fetch', 'NetworkError when attempting to fetch resource.']) {
      const cause = new TypeError(engineText);
      const down = await loadApi(async () => {
        throw cause;
      });
      await expect(call(down.api)).rejects.toMatchObject({ message: '无法连接本地后台服务（服务可能已退出）', cause });
    }

    const garbled = await loadApi(async () => new Response('<html>502 Bad Gateway</html>', { status: 502 }));
    const unreadable = await call(garbled.api).catch((e: Error) => e);
    expect((unreadable as Error).message).toBe('本地后台服务的回复无法读取（HTTP 502）');
    expect(String((unreadable as Error).cause)).toMatch(/JSON/);

    const aborted = await loadApi(async () => {
      throw new DOMException('The operation was aborted.', 'AbortError');
    });
    await expect(call(aborted.api)).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('says the back end has ended once the shell said so', async () => {
    const { api } = await loadApi(async () => {
      throw new TypeError('Load failed');
    });
    const status = await import('./backend-status');
    status.markBackendGone();
    await expect(api.localApi.get('/x')).rejects.toThrow(/^本地后台服务已退出，请重启应用$/);
  });
});

describe('once the back end has ended', () => {
  const GONE = /^本地后台服务已退出，请重启应用$/;

  async function goneApi(fetchImpl?: (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>) {
    installBridge(async (cmd) => (cmd === 'local_api_credentials' ? CREDS : null));
    const loaded = await loadApi(fetchImpl);
    loaded.api.installFetchAuthPatch();
    await loaded.api.ensureLocalCredentials();
    const status = await import('./backend-status');
    return { ...loaded, status };
  }

  it('refuses every request to its port at once, without touching the network', async () => {
    const { api, browserFetch, status } = await goneApi();
    const { uploadForm } = await import('./uploads');
    const xhrOpen = vi.spyOn(XMLHttpRequest.prototype, 'open');
    status.markBackendGone();
    const refused: Array<[string, () => Promise<unknown>]> = [
      ['the JSON client', () => api.localApi.post('/batches', { name: '雨夜重逢' })],
      ['an upload', () => uploadForm('/assets/upload', new FormData())],
      ['a raw /api fetch', () => fetch(`${BASE}/api/agent/chat`, { method: 'POST', body: '{}' })],
      ['a raw fetch outside /api', () => fetch(`${BASE}/socket.io/?EIO=4`)],
      ['a request object', () => fetch(new Request(`${BASE}/api/x`))],
    ];
    for (const [name, call] of refused) await expect(call(), name).rejects.toThrow(GONE);
    await expect(api.fetchMediaBlobUrl('a.png')).resolves.toBeUndefined();
    expect(api.mediaUrl('a.png')).toBeUndefined();
    expect(browserFetch).not.toHaveBeenCalled();
    expect(xhrOpen).not.toHaveBeenCalled();
    xhrOpen.mockRestore();
    // Elsewhere the page's fetch is untouched.
    await fetch('https://example.com/');
    await fetch('http://127.0.0.1:31000/api/x');
    expect(browserFetch).toHaveBeenCalledTimes(2);
  });

  it('refuses what was still waiting for the credentials when it ends, by fetch and by upload alike', async () => {
    installBridge(async () => null);
    const { api, browserFetch } = await loadApi();
    api.installFetchAuthPatch();
    const status = await import('./backend-status');
    const { uploadForm } = await import('./uploads');
    const xhrOpen = vi.spyOn(XMLHttpRequest.prototype, 'open');
    const waiting: Array<[string, Promise<unknown>]> = [
      ['the JSON client', api.localApi.get('/batches')],
      ['an upload', uploadForm('/assets/upload', new FormData())],
    ];
    status.markBackendGone();
    for (const [name, request] of waiting) await expect(request, name).rejects.toThrow(GONE);
    expect(browserFetch).not.toHaveBeenCalled();
    expect(xhrOpen).not.toHaveBeenCalled();
    xhrOpen.mockRestore();
  });

  it('cuts off an upload under way', async () => {
    const { status } = await goneApi();
    const { uploadForm } = await import('./uploads');
    const send = vi.spyOn(XMLHttpRequest.prototype, 'send').mockImplementation(() => {});
    const abort = vi.spyOn(XMLHttpRequest.prototype, 'abort');
    const upload = uploadForm('/assets/upload', new FormData());
    await vi.waitFor(() => expect(send).toHaveBeenCalled());
    status.markBackendGone();
    await expect(upload).rejects.toThrow(GONE);
    expect(abort).toHaveBeenCalled();
    send.mockRestore();
    abort.mockRestore();
  });

  it('cuts off what is under way: requests and replies still arriving fail with its words', async () => {
    // The engine's fetch answers only when its signal aborts, as a real one does.
    const { api, status } = await goneApi(
      (_input, init) =>
        new Promise((_, reject) => {
          const signal = init!.signal!;
          if (signal.aborted) reject(signal.reason);
          signal.addEventListener('abort', () => reject(signal.reason));
        }),
    );
    const caller = new AbortController();
    const json = api.localApi.get('/batches', caller.signal);
    const raw = fetch(`${BASE}/api/agent/chat`, { method: 'POST' });
    const own = new AbortController();
    const mine = api.localApi.get('/x', own.signal);
    own.abort(); // a caller's own abort before the end stays an abort
    await expect(mine).rejects.toMatchObject({ name: 'AbortError' });
    status.markBackendGone();
    await expect(json).rejects.toThrow(GONE);
    await expect(raw).rejects.toThrow(GONE);
    expect(caller.signal.aborted).toBe(false);
  });

  it('cuts off a reply body still being read', async () => {
    let stream: ReadableStreamDefaultController<Uint8Array> | undefined;
    const { api, status } = await goneApi(async (_input, init) => {
      const body = new ReadableStream<Uint8Array>({ start: (c) => void (stream = c) });
      init?.signal?.addEventListener('abort', () => stream?.error(init.signal!.reason));
      return new Response(body, { status: 200 });
    });
    const pending = api.localApi.get('/batches');
    await vi.waitFor(() => expect(stream).toBeDefined());
    status.markBackendGone();
    await expect(pending).rejects.toThrow(GONE);
  });

  it('stops waiting for credentials the shell will no longer hand out', async () => {
    vi.useFakeTimers();
    const invoke = installBridge(async () => null);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { api } = await loadApi();
    const status = await import('./backend-status');
    let settled = false;
    const run = api.ensureStartupCredentials().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(1_000);
    status.markBackendGone();
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
    await run;
    const asked = invoke.mock.calls.length;
    await api.ensureLocalCredentials();
    expect(invoke).toHaveBeenCalledTimes(asked);
    expect(errors).not.toHaveBeenCalled();
  });

  it('lets go of media playing from its port and allows no more loads from it', async () => {
    const { status } = await goneApi();
    document.body.innerHTML = `<video src="${BASE}/api/media?path=a.mp4&mk=k"></video><audio src="${BASE}/api/media?path=b.wav"></audio><video src="blob:ov/1"></video>`;
    const [video, audio, local] = [...document.querySelectorAll<HTMLMediaElement>('video, audio')];
    for (const el of [video, audio, local]) el.load = vi.fn();
    status.markBackendGone();
    expect(video.hasAttribute('src')).toBe(false);
    expect(audio.hasAttribute('src')).toBe(false);
    expect(local.getAttribute('src')).toBe('blob:ov/1');
    const policies = [...document.head.querySelectorAll<HTMLMetaElement>('meta[http-equiv="Content-Security-Policy"]')];
    const closing = policies.at(-1)!.content;
    for (const directive of ['connect-src', 'img-src', 'media-src']) expect(closing).toMatch(new RegExp(`${directive} [^;]*`));
    expect(closing).not.toMatch(/127\.0\.0\.1|http:|\*/);
    document.body.innerHTML = '';
    for (const meta of policies) meta.remove();
  });
});

describe('media', () => {
  it.each([
    ['', false, undefined],
    ['', true, undefined],
    ['a b/图.png', false, `${BASE}/api/media?path=a%20b%2F%E5%9B%BE.png`],
    ['a b/图.png', true, `${BASE}/api/media?path=a%20b%2F%E5%9B%BE.png&mk=${CREDS.mediaKey}`],
  ])('mediaUrl(%j) with key=%s', async (path, withKey, expected) => {
    if (withKey) installBridge(async () => CREDS);
    const { api } = await loadApi();
    await api.ensureLocalCredentials();
    expect(api.mediaUrl(path)).toBe(expected);
  });

  it('encodes the media key', async () => {
    installBridge(async () => ({ token: 'tok', mediaKey: 'k&y=1' }));
    const { api } = await loadApi();
    await api.ensureLocalCredentials();
    expect(api.mediaUrl('p')).toBe(`${BASE}/api/media?path=p&mk=k%26y%3D1`);
  });

  it.each([
    ['an empty path', '', async () => new Response('x'), false],
    ['a zero-byte file', 'a.png', async () => new Response(new Uint8Array(0)), false],
    ['a 404', 'a.png', async () => new Response('no', { status: 404 }), false],
    ['a network failure', 'a.png', async () => Promise.reject(new TypeError('down')), false],
    ['a file with bytes', 'a.png', async () => new Response(new Uint8Array([1, 2, 3])), true],
  ])('fetchMediaBlobUrl gives an object URL only for %s with bytes', async (_name, path, reply, gives) => {
    const createObjectURL = vi.fn(() => 'blob:ov/1');
    URL.createObjectURL = createObjectURL;
    const { api, browserFetch } = await loadApi(reply);
    const url = await api.fetchMediaBlobUrl(path);
    expect(url).toBe(gives ? 'blob:ov/1' : undefined);
    if (path) expect(browserFetch.mock.calls[0][0]).toBe(`${BASE}/api/media?path=a.png`);
    else expect(browserFetch).not.toHaveBeenCalled();
  });
});
