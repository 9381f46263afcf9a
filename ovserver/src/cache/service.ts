import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import type { AppContext } from '../context.js';
import { kvGet, kvSet } from '../db.js';
import { ApiError, badRequest } from '../http/envelope.js';

// The cache folder (regenerable data) and the output folder (a copy of every episode).

export const CACHE_SUBDIRS = [
  { key: 'render', label: '渲染缓存', relativePath: 'ov-render-cache', description: '相同输入的渲染结果，清空后下次会重新生成' },
  { key: 'qc', label: '质检抽帧', relativePath: 'ov-qc-frames', description: '质检时从成片中抽取的画面帧' },
  { key: 'tmp', label: '临时文件', relativePath: 'ov-temp', description: '合成与转码过程中的中间文件' },
] as const;

const DEFAULT_CACHE = '缓存';
const DEFAULT_OUTPUT = '成片';

const defaultCacheDir = (ctx: AppContext) => path.join(ctx.config.workspaceDir, DEFAULT_CACHE);
const defaultOutputDir = (ctx: AppContext) => path.join(ctx.config.workspaceDir, DEFAULT_OUTPUT);

export function cacheDir(ctx: AppContext): string {
  return kvGet<string>(ctx.db, 'cacheDir', '') || defaultCacheDir(ctx);
}

export function outputDir(ctx: AppContext): string {
  return kvGet<string>(ctx.db, 'outputDir', '') || defaultOutputDir(ctx);
}

interface TreeCount {
  files: number;
  bytes: number;
}

/**
 * Counts the entries below `dir` that are not folders, by their own size: a link counts as
 * itself and is never followed, so nothing outside the tree is counted. A `dir` that is
 * itself a link counts as one entry.
 */
function countTree(dir: string): TreeCount {
  const count: TreeCount = { files: 0, bytes: 0 };
  const visit = (p: string) => {
    let st: fs.Stats;
    try {
      st = fs.lstatSync(p);
    } catch {
      return; // missing, or vanished while counting
    }
    if (!st.isDirectory()) {
      count.files++;
      count.bytes += st.size;
      return;
    }
    let names: string[];
    try {
      names = fs.readdirSync(p);
    } catch {
      return;
    }
    for (const name of names) visit(path.join(p, name));
  };
  visit(dir);
  return count;
}

/**
 * Deletes what is below `dir` without following links (a link is removed, not its target)
 * and counts what was actually removed. A `dir` that is a link is removed too.
 */
function removeTree(dir: string): TreeCount {
  const removed: TreeCount = { files: 0, bytes: 0 };
  const visit = (p: string, isRoot: boolean) => {
    let st: fs.Stats;
    try {
      st = fs.lstatSync(p);
    } catch {
      return;
    }
    if (!st.isDirectory()) {
      try {
        fs.unlinkSync(p);
        removed.files++;
        removed.bytes += st.size;
      } catch {
        // in use or not ours to delete: left in place and not reported
      }
      return;
    }
    let names: string[] = [];
    try {
      names = fs.readdirSync(p);
    } catch {
      // unreadable: nothing below it can be removed
    }
    for (const name of names) visit(path.join(p, name), false);
    if (isRoot) return;
    try {
      fs.rmdirSync(p);
    } catch {
      // not empty: something below could not be removed
    }
  };
  visit(dir, true);
  return removed;
}

export function cacheInfo(ctx: AppContext) {
  const dir = cacheDir(ctx);
  const subdirs = CACHE_SUBDIRS.map((s) => {
    const c = countTree(path.join(dir, s.relativePath));
    return { ...s, fileCount: c.files, sizeBytes: c.bytes };
  });
  return {
    dir,
    isDefault: !kvGet<string>(ctx.db, 'cacheDir', ''),
    totalFiles: subdirs.reduce((n, s) => n + s.fileCount, 0),
    totalSizeBytes: subdirs.reduce((n, s) => n + s.sizeBytes, 0),
    subdirs,
  };
}

export function outputInfo(ctx: AppContext) {
  const dir = outputDir(ctx);
  let folders = 0;
  try {
    folders = fs.readdirSync(dir, { withFileTypes: true }).filter((e) => e.isDirectory()).length;
  } catch {
    // not created yet
  }
  const c = countTree(dir);
  return { dir, isDefault: !kvGet<string>(ctx.db, 'outputDir', ''), folders, fileCount: c.files, sizeBytes: c.bytes };
}

/**
 * The folder a path names once links are resolved, also for a path that does not exist yet:
 * the deepest existing ancestor is resolved and the rest appended.
 */
function resolvedFolder(dir: string): string {
  const rest: string[] = [];
  let p = path.resolve(dir);
  for (;;) {
    try {
      return path.join(fs.realpathSync(p), ...rest.reverse());
    } catch {
      const parent = path.dirname(p);
      if (parent === p) return path.resolve(dir);
      rest.push(path.basename(p));
      p = parent;
    }
  }
}

function isSameOrInside(outer: string, inner: string): boolean {
  const rel = path.relative(outer, inner);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

/** True when one folder is, holds or lies inside the other, links resolved. */
function foldersOverlap(a: string, b: string): boolean {
  const ra = resolvedFolder(a);
  const rb = resolvedFolder(b);
  return isSameOrInside(ra, rb) || isSameOrInside(rb, ra);
}

const OVERLAP_MESSAGE = '成片目录与缓存目录不能相同或互相包含（清理缓存会删掉成片），请换一个目录';

/**
 * An absolute folder that can be created and written to, and that neither is, holds nor
 * lies inside `other`; "" means the default folder `fallback`.
 */
function checkFolder(raw: string, fallback: string, other: string): string {
  const dir = raw.trim();
  if (dir !== '' && !path.isAbsolute(dir)) throw badRequest('必须是绝对路径，例如 /home/me/Orvane/缓存');
  if (foldersOverlap(dir || fallback, other)) throw badRequest(OVERLAP_MESSAGE);
  if (dir === '') return '';
  try {
    fs.mkdirSync(dir, { recursive: true });
  } catch (e) {
    throw badRequest(`无法创建目录：${(e as Error).message}`);
  }
  const probe = path.join(dir, `.ov-write-test-${process.pid}`);
  try {
    fs.writeFileSync(probe, 'ok');
    fs.rmSync(probe, { force: true });
  } catch (e) {
    throw badRequest(`目录不可写：${(e as Error).message}`);
  }
  return path.resolve(dir);
}

export function setCacheDir(ctx: AppContext, raw: string) {
  const dir = checkFolder(raw, defaultCacheDir(ctx), outputDir(ctx));
  // The render-cache index points into the old folder, so it starts over.
  const clearedEntries = countTree(path.join(cacheDir(ctx), CACHE_SUBDIRS[0].relativePath)).files;
  kvSet(ctx.db, 'cacheDir', dir);
  for (const s of CACHE_SUBDIRS) fs.mkdirSync(path.join(cacheDir(ctx), s.relativePath), { recursive: true });
  ctx.log('[cache] cache folder changed');
  return { info: cacheInfo(ctx), clearedEntries };
}

export function setOutputDir(ctx: AppContext, raw: string) {
  const dir = checkFolder(raw, defaultOutputDir(ctx), cacheDir(ctx));
  kvSet(ctx.db, 'outputDir', dir);
  ctx.log('[cache] output folder changed');
  return outputInfo(ctx);
}

/**
 * Empties cache sub-folders. Refused while the output folder overlaps the cache folder
 * (possible with folders stored before that was checked), so delivered episodes are safe.
 */
export function purgeCache(ctx: AppContext, scope: string | undefined): { files: number; freedBytes: number } {
  const targets = scope === 'all' ? CACHE_SUBDIRS : CACHE_SUBDIRS.filter((s) => s.key === scope);
  if (targets.length === 0) throw badRequest('要清理的缓存分类不存在');
  if (foldersOverlap(cacheDir(ctx), outputDir(ctx))) {
    throw new ApiError(`${OVERLAP_MESSAGE}；为保护成片，本次没有清理任何文件`, 409);
  }
  let files = 0;
  let freedBytes = 0;
  for (const s of targets) {
    const dir = path.join(cacheDir(ctx), s.relativePath);
    const removed = removeTree(dir);
    files += removed.files;
    freedBytes += removed.bytes;
    fs.mkdirSync(dir, { recursive: true });
  }
  ctx.log(`[cache] purged ${files} file(s)`);
  return { files, freedBytes };
}

/** Opens a folder in the desktop's file browser; no shell, the path is one argument. */
export function openFolder(dir: string): Promise<void> {
  const command = process.env.OVSERVER_OPEN_COMMAND || (process.platform === 'darwin' ? 'open' : 'xdg-open');
  fs.mkdirSync(dir, { recursive: true });
  return new Promise((resolve, reject) => {
    const child = spawn(command, [dir], { detached: true, stdio: 'ignore' });
    child.once('error', (e) => reject(new ApiError(`无法打开目录：${e.message}`, 500)));
    child.once('spawn', () => {
      child.unref();
      resolve();
    });
  });
}

export function subdirPath(ctx: AppContext, key: string | null | undefined): string {
  if (!key) return cacheDir(ctx);
  const s = CACHE_SUBDIRS.find((x) => x.key === key);
  if (!s) throw badRequest('缓存分类不存在');
  return path.join(cacheDir(ctx), s.relativePath);
}

/** Copies a finished episode into the output folder: one folder per task, "01-集名.mp4". */
export function copyToOutput(ctx: AppContext, taskName: string, episodeIndex: number, title: string, srcAbs: string): void {
  const clean = (s: string) => s.replace(/[\\/:*?"<>|\x00-\x1f]/g, '_').trim().slice(0, 80) || '未命名';
  const dir = path.join(outputDir(ctx), clean(taskName || '未命名任务'));
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${String(episodeIndex).padStart(2, '0')}-${clean(title)}.mp4`);
  try {
    fs.copyFileSync(srcAbs, file);
  } catch (e) {
    // A copy cut off by a full disk is no episode.
    fs.rmSync(file, { force: true });
    throw e;
  }
}
