// The page's one road to the local back end: credentials from the shell,
// the token on every /api request, a JSON client that unwraps the reply
// envelope, media URLs carrying the media key. Uploads go through lib/uploads.ts, by the same
// rules. Once the back end has ended, the road is closed for the rest of this page load:
// another program may take its port, and must get neither the user's requests nor the dead
// launch's secrets.

import { invoke, isDesktopShell, listenShell } from '@/shell/bridge';
import { LOCAL_API_PORT, WS_PATH } from './constants';
import type { ApiEnvelope, LocalCreds } from './types';

export { LOCAL_API_PORT, WS_PATH, isDesktopShell };
export { ApiFailure, errorText } from './errors';
import { ApiFailure, isAbortError } from './errors';
import { BACKEND_GONE_TEXT, backendGoneError, isBackendGone, whenBackendGone } from './backend-status';
import { releaseMediaFrom } from './media-pool';

const BASE_URL = `http://127.0.0.1:${LOCAL_API_PORT}`;
const API_PREFIX = `${BASE_URL}/api`;
const CREDENTIAL_TRIES = 20;
const CREDENTIAL_PAUSE_MS = 500;
/**
 * The shell hands the credentials out only once its back end has answered and is known
 * to be the one it launched: up to its readiness bound (90 s of pings, then the
 * handshake). The window stays hidden until then, so the first render waits that long.
 */
const STARTUP_CREDENTIAL_TRIES = 260;
/** Sent by the shell when it releases the credentials: a waiting run asks at once. */
const CREDENTIALS_RELEASED_EVENT = 'local-credentials-released';
const TOKEN_HEADER = 'x-ov-token';

let token = '';
let mediaKey = '';
let credentialsDone = false;
let credentialRun: Promise<void> | null = null;
let fetchPatched = false;
/** The engine's own fetch, once the patch has taken the global name. */
let engineFetch: typeof fetch | null = null;

/** Aborts whatever is still under way to the back end when it ends, with the words the page shows. */
const cutOff = new AbortController();
whenBackendGone(closeRoad);

// Another program may take the port of a back end that has ended: from then on nothing
// built before the end (a request under way, a lazy image, a player's next range) may
// reach it. A policy allowing no load from the port closes what the code below does not
// see; policies only add up, so it holds for the rest of this page load.
function closeRoad(): void {
  cutOff.abort(backendGoneError());
  releaseMediaFrom(BASE_URL);
  if (typeof document === 'undefined') return;
  const meta = document.createElement('meta');
  meta.httpEquiv = 'Content-Security-Policy';
  meta.content = "connect-src 'self' https:; img-src 'self' data: blob: https:; media-src 'self' blob:";
  document.head.append(meta);
}

export function apiBase(): string {
  return BASE_URL;
}

export function getLocalToken(): string {
  return token;
}

export function getMediaKey(): string {
  return mediaKey;
}

function readCreds(reply: unknown): LocalCreds | null {
  if (!reply || typeof reply !== 'object') return null;
  const r = reply as Record<string, unknown>;
  // A reply without a real token (or media key) is no better than none:
  // storing "" would leave every later request refused for good.
  if (typeof r.token !== 'string' || r.token === '') return null;
  if (typeof r.mediaKey !== 'string' || r.mediaKey === '') return null;
  return { token: r.token, mediaKey: r.mediaKey };
}

async function runCredentialTries(tries: number): Promise<void> {
  let wake = () => {};
  const stopListening = listenShell(CREDENTIALS_RELEASED_EVENT, () => wake());
  // A back end that has ended has no credentials to wait for.
  const stopWaiting = whenBackendGone(() => wake());
  try {
    for (let attempt = 0; attempt < tries; attempt++) {
      if (isBackendGone()) return;
      try {
        const creds = readCreds(await invoke('local_api_credentials'));
        if (creds) {
          token = creds.token;
          mediaKey = creds.mediaKey;
          credentialsDone = true;
          return;
        }
      } catch {
        // a failed invoke is just a failed try
      }
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, CREDENTIAL_PAUSE_MS);
        wake = () => {
          clearTimeout(timer);
          resolve();
        };
      });
    }
    console.error('[local-auth] 未取得本地接口令牌，本地请求将被拒绝（403）');
  } finally {
    stopListening();
    stopWaiting();
  }
}

/**
 * Obtains the per-launch credentials from the shell. Never fails; callers
 * that arrive while a run of tries is going on share that run.
 */
export function ensureLocalCredentials(tries = CREDENTIAL_TRIES): Promise<void> {
  if (credentialsDone || !isDesktopShell()) return Promise.resolve();
  if (credentialRun) return credentialRun;
  const run = runCredentialTries(tries).finally(() => {
    credentialRun = null;
  });
  credentialRun = run;
  return run;
}

/** Before the first render: waits for the credentials as long as the shell's start may take. */
export function ensureStartupCredentials(): Promise<void> {
  return ensureLocalCredentials(STARTUP_CREDENTIAL_TRIES);
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/** What a request to the back end goes with, once it may go. */
export interface BackendPassage {
  /** The token, for /api requests once the credentials are in; nothing else. */
  auth: Record<string, string>;
  /**
   * Ends the request, and the reading of its reply: with the caller's own reason when the
   * caller aborts, and with the back end's end (its words, not an abort) when it ends.
   */
  signal: AbortSignal;
}

/**
 * The one gate of every request to the back end, whatever transport sends it: refused at
 * once once the back end has ended, also when it ends while the credentials are awaited.
 */
export async function openBackendPassage(url: string, callerSignal?: AbortSignal | null): Promise<BackendPassage> {
  if (isBackendGone()) throw backendGoneError();
  const auth: Record<string, string> = {};
  // Only the shell hands out credentials: outside it there is no token to send.
  if (url.startsWith(API_PREFIX) && isDesktopShell()) {
    await ensureLocalCredentials();
    if (isBackendGone()) throw backendGoneError();
    if (token) auth[TOKEN_HEADER] = token;
  }
  return { auth, signal: callerSignal ? AbortSignal.any([callerSignal, cutOff.signal]) : cutOff.signal };
}

/** Every fetch to the back end passes the gate; /api requests carry the token. */
async function backendFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const callerSignal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  const { auth, signal } = await openBackendPassage(requestUrl(input), callerSignal);
  const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
  for (const [name, value] of Object.entries(auth)) headers.set(name, value);
  return (engineFetch ?? globalThis.fetch)(input, { ...init, headers, signal });
}

/** Wraps the global fetch once, so that every request to the back end takes the road above. */
export function installFetchAuthPatch(): void {
  if (fetchPatched) return;
  fetchPatched = true;
  if (!isDesktopShell()) return;

  const browserFetch = globalThis.fetch.bind(globalThis);
  engineFetch = browserFetch;
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> =>
    requestUrl(input).startsWith(`${BASE_URL}/`) ? backendFetch(input, init) : browserFetch(input, init);
}

function failureText(envelope: Partial<ApiEnvelope> | null, fallback: string): string {
  const message = envelope?.message;
  if (typeof message === 'string' && message !== '') return message;
  return `${fallback}(${envelope?.code})`;
}

function unwrap<T>(envelope: unknown, fallback: string): T {
  const env = envelope && typeof envelope === 'object' ? (envelope as Partial<ApiEnvelope<T>>) : null;
  if (env?.code !== 0) throw new ApiFailure(failureText(env, fallback), env?.code, env?.data);
  return env.data as T;
}

/** The failure of a request that never reached the back end. */
export const UNREACHABLE_TEXT = '无法连接本地后台服务（服务可能已退出）';

/**
 * The failure of a request to the back end, in the page's words: `text`, by default that it
 * was not reached. The browser's own texts ("Load failed", "JSON Parse error: …") are English
 * and tell a user nothing; the engine's error stays on it as its cause for whoever debugs it.
 * Aborts pass through untouched, since callers recognise them by name; but a request cut off
 * by the back end's end says so, and is not taken for the caller's own abort.
 */
export function requestFailure(e: unknown, text = UNREACHABLE_TEXT): unknown {
  if (isAbortError(e) && !isBackendGone()) return e;
  return new Error(isBackendGone() ? BACKEND_GONE_TEXT : text, { cause: e });
}

async function send(url: string, init: RequestInit): Promise<Response> {
  try {
    return await backendFetch(url, init);
  } catch (e) {
    throw requestFailure(e);
  }
}

const unreadableText = (status: number) => `本地后台服务的回复无法读取（HTTP ${status}）`;

async function readEnvelope(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch (e) {
    throw requestFailure(e, unreadableText(res.status));
  }
}

/** A reply read as text by a transport other than fetch: its envelope's data, or the error to show. */
export function replyData<T>(text: string, status: number, fallback: string): T {
  let envelope: unknown;
  try {
    envelope = JSON.parse(text);
  } catch (e) {
    throw requestFailure(e, unreadableText(status));
  }
  return unwrap<T>(envelope, fallback);
}

/** The full address of an API path. */
export function apiUrl(path: string): string {
  return `${API_PREFIX}${path}`;
}

export interface RequestOptions {
  method?: string;
  body?: unknown;
  signal?: AbortSignal;
}

/** Common core of the JSON client: fetch, 204 → undefined, envelope code → data or error. */
export async function requestJson<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const res = await send(`${API_PREFIX}${path}`, {
    method: options.method ?? 'GET',
    headers: { 'Content-Type': 'application/json' },
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
    signal: options.signal,
  });
  if (res.status === 204) return undefined as T;
  // The HTTP status is not consulted: the envelope's code decides.
  return unwrap<T>(await readEnvelope(res), '请求失败');
}

export const localApi = {
  get<T = unknown>(path: string, signal?: AbortSignal): Promise<T> {
    return requestJson<T>(path, { method: 'GET', signal });
  },
  post<T = unknown>(path: string, body?: unknown, signal?: AbortSignal): Promise<T> {
    return requestJson<T>(path, { method: 'POST', body: body ?? {}, signal });
  },
  put<T = unknown>(path: string, body?: unknown, signal?: AbortSignal): Promise<T> {
    return requestJson<T>(path, { method: 'PUT', body, signal });
  },
  patch<T = unknown>(path: string, body?: unknown, signal?: AbortSignal): Promise<T> {
    return requestJson<T>(path, { method: 'PATCH', body, signal });
  },
  /** With `body` when the request names what goes (the rest stays). */
  delete<T = unknown>(path: string, signal?: AbortSignal, body?: unknown): Promise<T> {
    return requestJson<T>(path, { method: 'DELETE', signal, body });
  },
  /** Same as `delete`, for callers that prefer a non-keyword name. */
  del<T = unknown>(path: string, signal?: AbortSignal): Promise<T> {
    return requestJson<T>(path, { method: 'DELETE', signal });
  },
};

/**
 * URL of a workspace file for elements that cannot send headers; undefined for an empty
 * path, and once the back end has ended (nothing is to load from its port any more).
 */
export function mediaUrl(path: string | null | undefined): string | undefined {
  if (!path || isBackendGone()) return undefined;
  const url = `${API_PREFIX}/media?path=${encodeURIComponent(path)}`;
  return mediaKey ? `${url}&mk=${encodeURIComponent(mediaKey)}` : url;
}

/**
 * Fetches a workspace file into an object URL (the caller revokes it).
 * Never fails: a bad status, an empty file or any error gives undefined.
 */
export async function fetchMediaBlobUrl(path: string | null | undefined): Promise<string | undefined> {
  if (!path) return undefined;
  try {
    const res = await backendFetch(`${API_PREFIX}/media?path=${encodeURIComponent(path)}`);
    if (!res.ok) return undefined;
    const blob = await res.blob();
    if (blob.size === 0) return undefined;
    return URL.createObjectURL(blob);
  } catch {
    return undefined;
  }
}
