import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { AppContext } from '../context.js';
import { kvGet, kvSet, nextSeq } from '../db.js';
import { ApiError, badRequest, notFound } from '../http/envelope.js';
import { clampText } from '../util.js';
import { runWork } from '../work.js';

// The agent's memory: short key/value items injected into every conversation, with an
// optional encrypted "cloud" copy. No cloud service exists here, so the cloud is a folder
// beside the database; the copy is encrypted with a key derived from the sync password,
// and only that derived key (never the password) is kept locally for automatic uploads.

export const MEMORY_CATEGORIES = ['preference', 'taste', 'lesson', 'template', 'fact'] as const;
export type MemoryCategory = (typeof MEMORY_CATEGORIES)[number];

export interface MemoryItem {
  key: string;
  value: string;
  note?: string;
  category: MemoryCategory;
  weight: number;
  hits: number;
  updatedMs: number;
}

interface SyncState {
  bound: boolean;
  email: string;
  rev: number;
  lastSyncMs: number;
  lastError: string;
  /** scrypt(password, salt) of the bound account, hex; never the password. */
  derivedKey?: string;
}

const SYNC_KEY = 'memorySync';
const CATEGORY_LABEL: Record<MemoryCategory, string> = {
  preference: '偏好',
  taste: '口味',
  lesson: '教训',
  template: '模板',
  fact: '事实',
};
export const PREVIEW_BUDGET = 1200;
const AUTO_PUSH_MS = 3000;
const MAX_KEY = 200;

export function listMemory(ctx: AppContext): MemoryItem[] {
  return (ctx.db.prepare('SELECT doc FROM memory ORDER BY seq').all() as { doc: string }[]).map((r) => JSON.parse(r.doc) as MemoryItem);
}

function getItem(ctx: AppContext, key: string): MemoryItem | null {
  const row = ctx.db.prepare('SELECT doc FROM memory WHERE key = ?').get(key) as { doc: string } | undefined;
  return row ? (JSON.parse(row.doc) as MemoryItem) : null;
}

function putItem(ctx: AppContext, item: MemoryItem): void {
  ctx.db
    .prepare('INSERT INTO memory(key, seq, doc) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET doc = excluded.doc')
    .run(item.key, nextSeq(ctx.db), JSON.stringify(item));
}

function syncState(ctx: AppContext): SyncState {
  return kvGet<SyncState>(ctx.db, SYNC_KEY, { bound: false, email: '', rev: 0, lastSyncMs: 0, lastError: '' });
}

export function memoryOverview(ctx: AppContext) {
  const items = listMemory(ctx);
  const { derivedKey: _secret, ...sync } = syncState(ctx);
  return {
    items: items.map(({ updatedMs: _u, ...rest }) => rest),
    stats: { total: items.length, lastUpdatedMs: kvGet<number>(ctx.db, 'memoryUpdatedMs', 0) },
    sync,
  };
}

function touched(ctx: AppContext): void {
  kvSet(ctx.db, 'memoryUpdatedMs', Date.now());
  scheduleAutoPush(ctx);
}

/** Adds an item, or replaces the one with the same key. */
export function addMemory(
  ctx: AppContext,
  body: { key: string; value: string; category?: MemoryCategory | null; note?: string; weight?: number },
): MemoryItem {
  const key = body.key.trim();
  const value = body.value.trim();
  if (!key || !value) throw badRequest('键和值都要填');
  // The key is the item's identity: refuse rather than cut it, or it could not be found again.
  if (key.length > MAX_KEY) throw badRequest(`键太长了，最多 ${MAX_KEY} 个字符`);
  const category = body.category ?? 'preference';
  const weight = body.weight === undefined ? 3 : Math.max(1, Math.min(5, Math.round(body.weight)));
  const existing = getItem(ctx, key);
  const item: MemoryItem = {
    key,
    value: clampText(value, 500),
    category,
    weight,
    hits: existing?.hits ?? 0,
    updatedMs: Date.now(),
  };
  const note = body.note?.trim() ?? '';
  if (note) item.note = clampText(note, 200);
  putItem(ctx, item);
  touched(ctx);
  return item;
}

/** `value`, when given, is not blank. */
export function updateMemory(ctx: AppContext, key: string, body: { value?: string; note?: string; category?: MemoryCategory }): MemoryItem {
  const item = getItem(ctx, key);
  if (!item) throw notFound('这条记忆');
  if (body.value !== undefined) item.value = clampText(body.value, 500);
  if (body.note !== undefined) {
    if (body.note === '') delete item.note;
    else item.note = clampText(body.note, 200);
  }
  if (body.category !== undefined) item.category = body.category;
  item.updatedMs = Date.now();
  putItem(ctx, item);
  touched(ctx);
  return item;
}

export function deleteMemory(ctx: AppContext, key: string): void {
  if (ctx.db.prepare('DELETE FROM memory WHERE key = ?').run(key).changes === 0) throw notFound('这条记忆');
  touched(ctx);
}

/** The text the agent reads before each conversation: most important first, within a budget. */
export function memoryBlock(ctx: AppContext): { chars: number; block: string } {
  const items = listMemory(ctx)
    .filter((i) => MEMORY_CATEGORIES.includes(i.category))
    .sort((a, b) => b.weight - a.weight || b.updatedMs - a.updatedMs);
  if (items.length === 0) return { chars: 0, block: '' };
  const header = '【用户长期记忆】以下是用户的偏好与经验，规划时优先遵守：';
  const lines = [header];
  let used = header.length;
  let omitted = 0;
  for (const i of items) {
    const line = `- [${CATEGORY_LABEL[i.category]}] ${i.value}${i.note ? `（${i.note}）` : ''}`;
    if (used + line.length + 1 > PREVIEW_BUDGET) {
      omitted++;
      continue;
    }
    lines.push(line);
    used += line.length + 1;
  }
  if (omitted) lines.push(`（另有 ${omitted} 条低重要度记忆因字数预算省略）`);
  const block = lines.join('\n');
  return { chars: block.length, block };
}

// ---------- simulated cloud sync ----------

interface CloudCopy {
  salt: string;
  iv: string;
  tag: string;
  data: string;
  rev: number;
}

function cloudFile(ctx: AppContext, email: string): string {
  const id = crypto.createHash('sha256').update(email.trim().toLowerCase()).digest('hex').slice(0, 32);
  return path.join(path.dirname(ctx.config.dbPath), 'memory-cloud', `${id}.json`);
}

function readCloud(ctx: AppContext, email: string): CloudCopy | null {
  try {
    return JSON.parse(fs.readFileSync(cloudFile(ctx, email), 'utf8')) as CloudCopy;
  } catch {
    return null;
  }
}

function deriveKey(password: string, salt: Buffer): Buffer {
  return crypto.scryptSync(password, salt, 32);
}

function encrypt(key: Buffer, salt: Buffer, items: MemoryItem[], rev: number): CloudCopy {
  const iv = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, iv);
  const data = Buffer.concat([cipher.update(JSON.stringify(items), 'utf8'), cipher.final()]);
  return { salt: salt.toString('hex'), iv: iv.toString('hex'), tag: cipher.getAuthTag().toString('hex'), data: data.toString('base64'), rev };
}

function decrypt(key: Buffer, copy: CloudCopy): MemoryItem[] | null {
  try {
    const decipher = crypto.createDecipheriv('aes-256-gcm', key, Buffer.from(copy.iv, 'hex'));
    decipher.setAuthTag(Buffer.from(copy.tag, 'hex'));
    const text = Buffer.concat([decipher.update(Buffer.from(copy.data, 'base64')), decipher.final()]).toString('utf8');
    const parsed = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as MemoryItem[]) : null;
  } catch {
    return null;
  }
}

function writeCloud(ctx: AppContext, email: string, copy: CloudCopy): void {
  const file = cloudFile(ctx, email);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify(copy));
  fs.renameSync(tmp, file);
}

const ACCOUNT = /^(?:[^@\s]+@[^@\s]+\.[^@\s]+|1\d{10})$/;

export function bindSync(ctx: AppContext, body: { email?: string; password?: string }): { restored: number; email: string } {
  const email = body.email?.trim() ?? '';
  const password = body.password ?? '';
  if (!ACCOUNT.test(email)) throw badRequest('请输入正确的邮箱或手机号');
  if (password.length < 6) throw badRequest('同步密码至少 6 位');
  const cloud = readCloud(ctx, email);
  let restored = 0;
  let key: Buffer;
  let salt: Buffer;
  let rev = 0;
  if (cloud) {
    salt = Buffer.from(cloud.salt, 'hex');
    key = deriveKey(password, salt);
    const items = decrypt(key, cloud);
    if (!items) throw new ApiError('同步密码不正确，无法解开云端记忆', 403);
    ctx.db.transaction(() => {
      for (const item of items) {
        if (!getItem(ctx, item.key)) {
          putItem(ctx, item);
          restored++;
        }
      }
    })();
    rev = cloud.rev;
  } else {
    salt = crypto.randomBytes(16);
    key = deriveKey(password, salt);
  }
  rev += 1;
  writeCloud(ctx, email, encrypt(key, salt, listMemory(ctx), rev));
  kvSet(ctx.db, SYNC_KEY, { bound: true, email, rev, lastSyncMs: Date.now(), lastError: '', derivedKey: key.toString('hex') } satisfies SyncState);
  if (restored) kvSet(ctx.db, 'memoryUpdatedMs', Date.now());
  ctx.log('[memory] sync bound');
  return { restored, email };
}

/** Stops syncing; local items and the cloud copy both stay. */
export function unbindSync(ctx: AppContext): void {
  kvSet(ctx.db, SYNC_KEY, { bound: false, email: '', rev: 0, lastSyncMs: 0, lastError: '' } satisfies SyncState);
  ctx.log('[memory] sync unbound');
}

function boundKey(ctx: AppContext): { state: SyncState; key: Buffer; cloud: CloudCopy } {
  const state = syncState(ctx);
  if (!state.bound || !state.derivedKey) throw new ApiError('还没有开启云同步', 409);
  const cloud = readCloud(ctx, state.email);
  if (!cloud) {
    const msg = '云端没有找到这个账号的记忆副本，请重新开启同步';
    kvSet(ctx.db, SYNC_KEY, { ...state, lastError: msg });
    throw new ApiError(msg, 409);
  }
  return { state, key: Buffer.from(state.derivedKey, 'hex'), cloud };
}

export function pullSync(ctx: AppContext): { applied: number; removed: number } {
  const { state, key, cloud } = boundKey(ctx);
  const items = decrypt(key, cloud);
  if (!items) {
    const msg = '云端副本无法用当前密码解开，可能在其他设备改过同步密码';
    kvSet(ctx.db, SYNC_KEY, { ...state, lastError: msg });
    throw new ApiError(msg, 409);
  }
  let applied = 0;
  let removed = 0;
  ctx.db.transaction(() => {
    const remote = new Map(items.map((i) => [i.key, i]));
    for (const local of listMemory(ctx)) {
      if (!remote.has(local.key)) {
        ctx.db.prepare('DELETE FROM memory WHERE key = ?').run(local.key);
        removed++;
      }
    }
    for (const item of items) {
      const local = getItem(ctx, item.key);
      if (!local || JSON.stringify(local) !== JSON.stringify(item)) {
        putItem(ctx, item);
        applied++;
      }
    }
  })();
  kvSet(ctx.db, SYNC_KEY, { ...state, rev: cloud.rev, lastSyncMs: Date.now(), lastError: '' });
  if (applied || removed) kvSet(ctx.db, 'memoryUpdatedMs', Date.now());
  return { applied, removed };
}

export function pushSync(ctx: AppContext): { rev: number } {
  const { state, key, cloud } = boundKey(ctx);
  const rev = Math.max(cloud.rev, state.rev) + 1;
  writeCloud(ctx, state.email, encrypt(key, Buffer.from(cloud.salt, 'hex'), listMemory(ctx), rev));
  kvSet(ctx.db, SYNC_KEY, { ...state, rev, lastSyncMs: Date.now(), lastError: '' });
  return { rev };
}

function scheduleAutoPush(ctx: AppContext): void {
  if (!syncState(ctx).bound) return;
  runWork(
    ctx,
    'memory:auto-push',
    async (token) => {
      // A user-facing promise ("about 3 s after a change"), not simulated work.
      await token.delay(AUTO_PUSH_MS, { realTime: true });
      pushSync(ctx);
    },
    (e) => {
      const s = syncState(ctx);
      if (s.bound) kvSet(ctx.db, SYNC_KEY, { ...s, lastError: e.message });
    },
  );
}

