// The stand-in's test probe (ovserver/src/http/probe.ts) as the tests use it, the same on
// both targets: the requests that reached the back end, and holds that keep matching
// requests waiting until released. The harness starts the back end with it switched on
// (on the real shell, through the shell's test build).
import { BACKEND_URL } from './backend.mjs';

/** The variable that switches the probe on; only the shell's test build passes it to the back end. */
export const PROBE_ENV = { OV_E2E_PROBE: '1' };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function call(token, method, route, body) {
  const res = await fetch(`${BACKEND_URL}/api/test-probe${route}`, {
    method,
    headers: { 'Content-Type': 'application/json', 'x-ov-token': token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = await res.json().catch(() => null);
  if (res.status !== 200 || envelope?.code !== 0) {
    throw new Error(`test probe ${method} ${route}: ${res.status} ${envelope?.message ?? ''} (is the back end started with OV_E2E_PROBE=1?)`);
  }
  return envelope.data;
}

/**
 * Whether a logged request matches `filter`: a function of the entry, or an object of
 * `method`, `path` (the exact path, or a RegExp), `handled`, `finished` and `status`.
 */
export function matchesRequest(entry, filter = {}) {
  if (typeof filter === 'function') return filter(entry);
  const { method, path, handled, finished, status } = filter;
  if (method && entry.method !== method.toUpperCase()) return false;
  if (path instanceof RegExp ? !path.test(entry.path) : path !== undefined && entry.path !== path) return false;
  if (handled !== undefined && entry.handled !== handled) return false;
  if (finished !== undefined && entry.finished !== finished) return false;
  if (status !== undefined && entry.status !== status) return false;
  return true;
}

/**
 * Adds the probe's calls to `backend` (which has its `token`):
 * - `requestMark()`: the sequence number of the last request logged, for `since`;
 * - `requests(filter, { since })`: the logged requests that match, oldest first; each has
 *   `method`, `path`, `query`, `token` ('valid' | 'invalid' | 'none'), `body` (parsed JSON,
 *   final once `handled`: the entry is logged as the request arrives), `held`, `status` and
 *   `finished` (the whole reply has been sent);
 * - `waitForRequest(filter, { since, timeout })`: the first match, once there is one;
 * - `hold({ method, path | prefix, skip })`: matching requests (after the first `skip` of them) wait from now on, after the token
 *   check, until `release()`; `waitHeld()` answers once one is waiting.
 */
export function attachProbe(backend) {
  const requests = async (filter, { since = 0 } = {}) =>
    (await call(backend.token, 'GET', `/requests?since=${since}`)).requests.filter((e) => matchesRequest(e, filter));
  const waitForRequest = async (filter, { since = 0, timeout = 60_000 } = {}) => {
    const deadline = Date.now() + timeout;
    for (;;) {
      const [found] = await requests(filter, { since });
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`no request matching ${describe(filter)} reached the back end in ${timeout} ms`);
      await sleep(50);
    }
  };
  const hold = async (match) => {
    const since = await backend.requestMark();
    const { id } = await call(backend.token, 'POST', '/holds', match);
    let released = false;
    return {
      waitHeld: (options) => waitForRequest((e) => e.held && matchesHold(e, match), { since, ...options }),
      async release() {
        if (released) return;
        released = true;
        await call(backend.token, 'DELETE', `/holds/${id}`);
      },
    };
  };
  return Object.assign(backend, {
    requestMark: async () => (await call(backend.token, 'GET', `/requests?since=${Number.MAX_SAFE_INTEGER}`)).last,
    requests,
    waitForRequest,
    hold,
  });
}

const matchesHold = (entry, { method, path, prefix }) =>
  (!method || entry.method === method.toUpperCase()) && (!path || entry.path === path) && (!prefix || entry.path.startsWith(prefix));

const describe = (filter) => (typeof filter === 'function' ? filter.toString() : JSON.stringify(filter, (_, v) => (v instanceof RegExp ? String(v) : v)));

/**
 * How many answers to requests for `path` the page has received since it loaded: Resource
 * Timing lists a request once its whole reply has arrived (`openPage` makes its buffer large).
 */
export async function pageReceivedCount(page, path) {
  return page.evaluate((p) => performance.getEntriesByType('resource').filter((e) => new URL(e.name).pathname === p).length, path);
}

/** Waits until the page has received at least `count` answers to requests for `path`. */
export async function waitPageReceived(page, path, count, { timeout = 60_000 } = {}) {
  await page.waitForFunction(
    ([p, n]) => performance.getEntriesByType('resource').filter((e) => new URL(e.name).pathname === p).length >= n,
    [path, count],
    { timeout },
  );
}
