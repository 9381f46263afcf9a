// The page's one road to the local back end: credentials from the shell,
// the token on every /api request, a JSON client that unwraps the reply
// envelope, media URLs carrying the media key. Uploads go through lib/uploads.ts, by the same rules.

import { invoke, isDesktopShell, listenShell } from '@/shell/bridge';
import { LOCAL_API_PORT, WS_PATH } from './constants';
import type { ApiEnvelope, LocalCreds } from './types';

export { LOCAL_API_PORT, WS_PATH, isDesktopShell };
export { errorText } from './errors';
import { isAbortError } from './errors';
import { BACKEND_GONE_TEXT, isBackendGone } from './backend-status';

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
  try {
    for (let attempt = 0; attempt < tries; attempt++) {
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

/** Wraps the global fetch once so that every back-end /api request carries the token. */
export function installFetchAuthPatch(): void {
  if (fetchPatched) return;
  fetchPatched = true;
  if (!isDesktopShell()) return;

  const browserFetch = globalThis.fetch.bind(globalThis);
  globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    if (!requestUrl(input).startsWith(API_PREFIX)) return browserFetch(input, init);
    await ensureLocalCredentials();
    const headers = new Headers(
      init?.headers ?? (input instanceof Request ? input.headers : undefined),
    );
    if (token) headers.set(TOKEN_HEADER, token);
    return browserFetch(input, { ...init, headers });
  };
}

function failureText(envelope: Partial<ApiEnvelope> | null, fallback: string): string {
  const message = envelope?.message;
  if (typeof message === 'string' && message !== '') return message;
  return `${fallback}(${envelope?.code})`;
}

function unwrap<T>(envelope: unknown, fallback: string): T {
  const env = envelope && typeof envelope === 'object' ? (envelope as Partial<ApiEnvelope<T>>) : null;
  if (env?.code !== 0) throw new Error(failureText(env, fallback));
  return env.data as T;
}

/** The failure of a request that never reached the back end. */
export const UNREACHABLE_TEXT = '无法连接本地后台服务（服务可能已退出）';

// The browser's own texts ("Load failed", "JSON Parse error: …") are English and tell a
// user nothing: the page says what happened in its own words, and the engine's text stays
// on the error as its cause for whoever debugs it. Aborts pass through untouched, since
// callers recognise them by name.
/** The failure of a request that never got its answer, in the page's words; `cause` is the engine's. */
export function unreachableError(cause: unknown): Error {
  return new Error(isBackendGone() ? BACKEND_GONE_TEXT : UNREACHABLE_TEXT, { cause });
}

async function send(url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (e) {
    if (isAbortError(e)) throw e;
    throw unreachableError(e);
  }
}

const unreadable = (status: number, cause: unknown) => new Error(`本地后台服务的回复无法读取（HTTP ${status}）`, { cause });

async function readEnvelope(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch (e) {
    if (isAbortError(e)) throw e;
    throw unreadable(res.status, e);
  }
}

/** A reply read as text by a transport other than fetch: its envelope's data, or the error to show. */
export function replyData<T>(text: string, status: number, fallback: string): T {
  let envelope: unknown;
  try {
    envelope = JSON.parse(text);
  } catch (e) {
    throw unreadable(status, e);
  }
  return unwrap<T>(envelope, fallback);
}

/** The full address of an API path. */
export function apiUrl(path: string): string {
  return `${API_PREFIX}${path}`;
}

/**
 * The headers the fetch patch adds, for a transport other than fetch: the token, once the
 * credentials are in; nothing outside the shell.
 */
export async function apiAuthHeaders(): Promise<Record<string, string>> {
  if (!isDesktopShell()) return {};
  await ensureLocalCredentials();
  return token ? { [TOKEN_HEADER]: token } : {};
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
  delete<T = unknown>(path: string, signal?: AbortSignal): Promise<T> {
    return requestJson<T>(path, { method: 'DELETE', signal });
  },
  /** Same as `delete`, for callers that prefer a non-keyword name. */
  del<T = unknown>(path: string, signal?: AbortSignal): Promise<T> {
    return requestJson<T>(path, { method: 'DELETE', signal });
  },
};

/** URL of a workspace file for elements that cannot send headers; undefined for an empty path. */
export function mediaUrl(path: string | null | undefined): string | undefined {
  if (!path) return undefined;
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
    const res = await fetch(`${API_PREFIX}/media?path=${encodeURIComponent(path)}`);
    if (!res.ok) return undefined;
    const blob = await res.blob();
    if (blob.size === 0) return undefined;
    return URL.createObjectURL(blob);
  } catch {
    return undefined;
  }
}
