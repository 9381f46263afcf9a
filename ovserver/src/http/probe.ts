import type { FastifyInstance, FastifyRequest } from 'fastify';
import type { IncomingMessage } from 'node:http';
import type { ServerConfig } from '../config.js';
import { badRequest, notFound, ok } from './envelope.js';
import { pathnameOf, secretEquals } from './security.js';

// Test-only: a log of the requests that reach the server and holds that keep matching
// requests waiting until released, so the browser tests can watch and delay the page's
// requests on every target (WebDriver, which drives the desktop web view, can do neither).
// Only a launch with OV_E2E_PROBE=1 has it; the shell never sets that variable, and
// without it these routes do not exist (404). Its routes need the token like the others.

export const PROBE_VARIABLE = 'OV_E2E_PROBE';
export const PROBE_PREFIX = '/api/test-probe/';
/** Oldest entries go first beyond this many; tests read the log by sequence number. */
export const LOG_LIMIT = 5000;
/** …or beyond this many bytes of logged bodies (the newest entry always stays). */
export const LOG_BYTES = 16 * 1024 * 1024;

export function probeEnabled(env: NodeJS.ProcessEnv): boolean {
  return env[PROBE_VARIABLE] === '1';
}

export interface LoggedRequest {
  seq: number;
  method: string;
  path: string;
  /** The query string with its "?", or "". */
  query: string;
  /** Whether the request carried the local token: the right one, a wrong one, or none. */
  token: 'valid' | 'invalid' | 'none';
  /** The parsed JSON body, once the route has read it. */
  body?: unknown;
  /**
   * Past the token check with its body parsed: `body` is final. The entry is logged when the
   * request arrives, so a reader that wants the body waits for this.
   */
  handled: boolean;
  /** Kept waiting by a hold at some point. */
  held: boolean;
  /** Set once the whole reply has been sent. */
  status: number | null;
  finished: boolean;
}

interface Hold {
  id: number;
  method?: string;
  path?: string;
  prefix?: string;
  /** Matching requests still let through before the hold starts holding. */
  skip: number;
  waiting: Set<() => void>;
}

const textOf = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

/** Installs the log and the holds on `app`; call before any other request hook. */
export function attachProbe(app: FastifyInstance, config: ServerConfig): void {
  const log: LoggedRequest[] = [];
  const entries = new WeakMap<IncomingMessage, LoggedRequest>();
  const bodyBytes = new WeakMap<LoggedRequest, number>();
  const holds = new Map<number, Hold>();
  let seq = 0;
  let holdIds = 0;
  let loggedBytes = 0;

  const trim = () => {
    while (log.length > LOG_LIMIT || (loggedBytes > LOG_BYTES && log.length > 1)) {
      loggedBytes -= bodyBytes.get(log.shift()!) ?? 0;
    }
  };

  const matches = (hold: Hold, entry: LoggedRequest) =>
    (!hold.method || hold.method === entry.method) &&
    (!hold.path || hold.path === entry.path) &&
    (!hold.prefix || entry.path.startsWith(hold.prefix));

  const release = (hold: Hold) => {
    holds.delete(hold.id);
    for (const go of hold.waiting) go();
    const count = hold.waiting.size;
    hold.waiting.clear();
    return count;
  };

  app.addHook('onRequest', async (req: FastifyRequest) => {
    const path = pathnameOf(req.raw);
    if (path.startsWith(PROBE_PREFIX)) return;
    const url = req.raw.url ?? '';
    const given = req.headers['x-ov-token'];
    const entry: LoggedRequest = {
      seq: ++seq,
      method: req.method,
      path,
      query: url.includes('?') ? url.slice(url.indexOf('?')) : '',
      token: given === undefined ? 'none' : secretEquals(given, config.localToken) ? 'valid' : 'invalid',
      handled: false,
      held: false,
      status: null,
      finished: false,
    };
    entries.set(req.raw, entry);
    log.push(entry);
    trim();
  });

  // After the token check and the body: only requests the application would answer wait.
  app.addHook('preHandler', async (req: FastifyRequest) => {
    const entry = entries.get(req.raw);
    if (!entry) return;
    if (req.body !== undefined && String(req.headers['content-type'] ?? '').startsWith('application/json')) {
      entry.body = req.body;
      // Only while the entry is still in the log: an entry already trimmed holds nothing.
      if (log.includes(entry)) {
        const bytes = Buffer.byteLength(JSON.stringify(req.body));
        bodyBytes.set(entry, bytes);
        loggedBytes += bytes;
        trim();
      }
    }
    entry.handled = true;
    const hold = [...holds.values()].find((h) => matches(h, entry) && h.skip-- <= 0);
    if (!hold) return;
    entry.held = true;
    await new Promise<void>((resolve) => hold.waiting.add(resolve));
  });

  app.addHook('onResponse', async (req, reply) => {
    const entry = entries.get(req.raw);
    if (!entry) return;
    entry.status = reply.statusCode;
    entry.finished = true;
  });

  // Nothing stays held once the server closes.
  app.addHook('onClose', async () => {
    for (const hold of [...holds.values()]) release(hold);
  });

  app.get(`${PROBE_PREFIX}requests`, async (req) => {
    const since = Number((req.query as Record<string, unknown>).since ?? 0);
    return ok({ last: seq, requests: log.filter((e) => e.seq > since) });
  });

  app.post(`${PROBE_PREFIX}holds`, async (req) => {
    const body = (req.body ?? {}) as Record<string, unknown>;
    const hold: Hold = {
      id: ++holdIds,
      method: textOf(body.method)?.toUpperCase(),
      path: textOf(body.path),
      prefix: textOf(body.prefix),
      skip: body.skip === undefined ? 0 : Number(body.skip),
      waiting: new Set(),
    };
    if (!hold.path && !hold.prefix) throw badRequest('hold needs a path or a prefix');
    if (!Number.isInteger(hold.skip) || hold.skip < 0) throw badRequest('skip must be a whole number from 0');
    holds.set(hold.id, hold);
    return ok({ id: hold.id });
  });

  app.delete(`${PROBE_PREFIX}holds/:id`, async (req) => {
    const hold = holds.get(Number((req.params as { id: string }).id));
    if (!hold) throw notFound('hold');
    return ok({ released: release(hold) });
  });
}
