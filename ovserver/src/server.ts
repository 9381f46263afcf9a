import type { IncomingMessage, ServerResponse } from 'node:http';
import Fastify, { type FastifyInstance, type FastifyReply, type FastifyRequest } from 'fastify';
import multipart from '@fastify/multipart';
import type Database from 'better-sqlite3';
import type { ServerConfig } from './config.js';
import type { AppContext, ServerEvent } from './context.js';
import { openDatabase } from './db.js';
import { ApiError, fail, INTERNAL_ERROR_TEXT } from './http/envelope.js';
import { validatorCompiler } from './http/schema.js';
import {
  ALLOWED_HEADERS,
  ALLOWED_METHODS,
  OPEN_PATHS,
  isAllowedHost,
  isAllowedOrigin,
  pathnameOf,
  secretEquals,
} from './http/security.js';
import { attachEventChannel, type EventChannel } from './events/channel.js';
import type { EarlyServer } from './http/early.js';
import { attachProbe } from './http/probe.js';
import { registerAgentRoutes } from './agent/index.js';
import * as control from './routes/control.js';
import * as media from './routes/media.js';
import * as batches from './routes/batches.js';
import * as assets from './routes/assets.js';
import * as cards from './routes/cards.js';
import * as voices from './routes/voices.js';
import * as settings from './routes/settings.js';
import * as memory from './routes/memory.js';
import { recoverInterruptedBatches } from './batches/service.js';
import { failInterruptedGenerationJobs } from './generation/service.js';
import { stopAllWork } from './work.js';
import { stopAllRenders } from './media/ffmpeg.js';
import { DISK_FULL_TEXT, isDiskFull } from './diskspace.js';
import { retryDeferred, stopDeferred } from './deferred.js';

export const MAX_UPLOAD_BYTES = 512 * 1024 * 1024;
const MAX_JSON_BYTES = 20 * 1024 * 1024;

export interface ServerOptions {
  speed?: number;
  /** Upload size limit; tests lower it to exercise the refusal. */
  maxUploadBytes?: number;
  log?: (line: string) => void;
  /** Called once the shutdown reply has gone out; the entry point exits the process. */
  onShutdown?: () => void;
  /**
   * A server that already listens and holds requests until the application is ready; the
   * application takes it over instead of making its own (then it is not to be listened on).
   */
  early?: EarlyServer;
  /** The browser tests' request log and holds (http/probe.ts); never on in the product. */
  probe?: boolean;
}

export interface RunningServer {
  app: FastifyInstance;
  events: EventChannel;
  ctx: AppContext;
  /** Stops work, closes the event channel and the database; safe to call twice. */
  stop(): Promise<void>;
  readonly stopping: boolean;
}

/** Media may also be fetched with the media key, since img/video/audio cannot send headers. */
function isMediaPath(pathname: string): boolean {
  return pathname === '/api/media';
}

function mediaKeyOf(url: string | undefined): string | null {
  if (!url) return null;
  const q = url.indexOf('?');
  if (q === -1) return null;
  return new URLSearchParams(url.slice(q + 1)).get('mk');
}

export async function buildServer(config: ServerConfig, options: ServerOptions = {}): Promise<RunningServer> {
  const log = options.log ?? ((line: string) => process.stdout.write(`[ovserver] ${line}\n`));
  const db: Database.Database = openDatabase(config.dbPath);
  const early = options.early;
  // While the early server answers the shell, building pauses between steps so a probe or
  // handshake that arrives meanwhile is not kept waiting.
  const nextTurn = () => (early ? new Promise<void>((resolve) => setImmediate(resolve)) : Promise.resolve());
  let appHandler: ((req: IncomingMessage, res: ServerResponse) => void) | null = null;

  // Need names and memory keys travel URL-encoded in one path segment; Chinese text
  // triples in length there, so allow far more than the router's default of 100.
  const app = Fastify({
    logger: false,
    bodyLimit: MAX_JSON_BYTES,
    forceCloseConnections: true,
    routerOptions: { maxParamLength: 2000 },
    ...(early
      ? {
          serverFactory: (handler: (req: IncomingMessage, res: ServerResponse) => void) => {
            appHandler = handler;
            return early.server;
          },
        }
      : {}),
  });
  let events: EventChannel | null = null;
  const ctx: AppContext = {
    db,
    config,
    speed: options.speed ?? 1,
    log,
    emit(event: ServerEvent, payload: unknown) {
      events?.emit(event, payload);
    },
  };

  // The page sends "Content-Type: application/json" on every method, bodiless ones too.
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', { parseAs: 'string' }, (_req, body, done) => {
    const text = typeof body === 'string' ? body : body.toString('utf8');
    if (text.trim() === '') return done(null, {});
    try {
      done(null, JSON.parse(text));
    } catch {
      done(new ApiError('请求内容不是有效的 JSON', 400), undefined);
    }
  });
  app.setValidatorCompiler(validatorCompiler);
  await nextTurn();
  await app.register(multipart, {
    limits: { fileSize: options.maxUploadBytes ?? MAX_UPLOAD_BYTES, files: 1, fields: 20, fieldSize: 1024 * 1024 },
  });

  await nextTurn();

  // First of the request hooks, so the log also sees the requests the gate below refuses.
  if (options.probe) {
    attachProbe(app, config);
    log('test probe on: requests are logged and may be held');
  }

  let stopping = false;
  const limitBytes = options.maxUploadBytes ?? MAX_UPLOAD_BYTES;
  const limitText = limitBytes >= 1024 * 1024 ? `${Math.round(limitBytes / 1024 / 1024)} MB` : `${limitBytes} 字节`;

  app.addHook('onRequest', async (req: FastifyRequest, reply: FastifyReply) => {
    // Every reply is read as the type it declares, never guessed from its bytes.
    reply.header('X-Content-Type-Options', 'nosniff');
    if (!isAllowedHost(req.headers.host)) {
      return reply.code(403).send(fail('请求来源不被允许', 403));
    }
    const origin = req.headers.origin;
    if (origin !== undefined) {
      if (!isAllowedOrigin(origin)) return reply.code(403).send(fail('请求来源不被允许', 403));
      reply.header('Access-Control-Allow-Origin', origin);
      reply.header('Vary', 'Origin');
    }
    if (req.method === 'OPTIONS') {
      // Preflight: answered without the token, which the browser does not send here.
      reply.header('Access-Control-Allow-Methods', ALLOWED_METHODS);
      reply.header('Access-Control-Allow-Headers', ALLOWED_HEADERS);
      reply.header('Access-Control-Max-Age', '600');
      return reply.code(204).send();
    }
    const pathname = pathnameOf(req.raw);
    if (stopping && pathname !== '/api/tasks/shutdown') {
      return reply.code(503).send(fail('服务正在关闭', 503));
    }
    if (OPEN_PATHS.has(pathname)) return;
    const tokenOk = secretEquals(req.headers['x-ov-token'], config.localToken);
    const mediaOk = !tokenOk && isMediaPath(pathname) && secretEquals(mediaKeyOf(req.url), config.mediaKey);
    if (!tokenOk && !mediaOk) {
      return reply.code(403).send(fail('未授权：缺少或错误的本地接口令牌', 403));
    }
  });

  app.setErrorHandler((err: Error & { statusCode?: number; code?: string }, req, reply) => {
    if (err instanceof ApiError) return reply.code(err.status).send(fail(err.message, err.code, err.data));
    if (err.code === 'FST_REQ_FILE_TOO_LARGE' || err.code === 'FST_FILES_LIMIT' || err.statusCode === 413) {
      return reply.code(413).send(fail(`文件过大，单个文件不能超过 ${limitText}`, 413));
    }
    if (err.code === 'FST_ERR_CTP_INVALID_MEDIA_TYPE') return reply.code(415).send(fail('不支持的请求内容类型', 415));
    if (err.code === 'FST_INVALID_MULTIPART_CONTENT_TYPE') return reply.code(400).send(fail('上传需要 multipart 表单', 400));
    if (isDiskFull(err)) {
      log(`disk full on ${req.method} ${pathnameOf(req.raw)}: ${err.message}`);
      return reply.code(507).send(fail(DISK_FULL_TEXT, 507));
    }
    if (err.statusCode && err.statusCode >= 400 && err.statusCode < 500) {
      return reply.code(err.statusCode).send(fail(`请求有误：${err.message}`, err.statusCode));
    }
    // The detail is for the log only: it may name files, tables or the user's data. Never
    // the query string either: media URLs carry the media key there.
    log(`error on ${req.method} ${pathnameOf(req.raw)}: ${err.message}`);
    return reply.code(500).send(fail(INTERNAL_ERROR_TEXT, 500));
  });
  app.setNotFoundHandler((req, reply) => reply.code(404).send(fail(`接口不存在：${req.method} ${pathnameOf(req.raw)}`, 404)));

  const running: RunningServer = {
    app,
    get events() {
      return events!;
    },
    ctx,
    get stopping() {
      return stopping;
    },
    async stop() {
      if (stopping) return;
      stopping = true;
      log('shutting down: stopping work');
      await stopAllWork();
      stopAllRenders();
      // A last try for what waits for disk space; what still cannot be written is found
      // unfinished at the next start and paused then.
      stopDeferred(ctx);
      retryDeferred(ctx);
      events?.close();
      db.close();
      log('database closed');
    },
  };

  control.register(app, ctx, running, options.onShutdown ?? (() => {}));
  media.register(app, ctx);
  batches.register(app, ctx);
  assets.register(app, ctx);
  cards.register(app, ctx);
  voices.register(app, ctx);
  settings.register(app, ctx);
  memory.register(app, ctx);
  registerAgentRoutes(app, ctx);

  await nextTurn();
  await app.ready();
  await nextTurn();

  events = attachEventChannel(app.server, config.localToken, log);

  const recovered = recoverInterruptedBatches(ctx);
  if (recovered) log(`paused ${recovered} batch(es) interrupted by the last stop`);
  const failedJobs = failInterruptedGenerationJobs(ctx);
  if (failedJobs) log(`marked ${failedJobs} interrupted generation job(s) failed`);

  // Requests that waited while the application loaded are answered from here on.
  if (early && appHandler) early.open(appHandler);

  return running;
}
