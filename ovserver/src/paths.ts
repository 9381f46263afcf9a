import fs from 'node:fs';
import path from 'node:path';
import type { ServerConfig } from './config.js';

// Workspace paths the page sees are relative, with forward slashes. Files that ship with the
// app (ASSETS_DIR) are read-only and appear under this prefix.
export const BUILTIN_PREFIX = 'builtin/';

export type ResolveResult = { ok: true; abs: string } | { ok: false; reason: 'invalid' | 'outside' | 'missing' };

function isInside(root: string, candidate: string): boolean {
  const rel = path.relative(root, candidate);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

function realOrNull(p: string): string | null {
  try {
    return fs.realpathSync(p);
  } catch {
    return null;
  }
}

/**
 * Maps a path from a request to an existing file inside the workspace (or the built-in
 * assets) after following links, so "..", absolute paths elsewhere and links that point
 * out are all refused.
 */
export function resolveReadable(config: ServerConfig, requested: string): ResolveResult {
  if (!requested || requested.includes('\0')) return { ok: false, reason: 'invalid' };
  const roots = [config.workspaceDir, config.assetsDir].filter(Boolean).map((r) => realOrNull(r) ?? path.resolve(r));
  let candidate: string;
  if (path.isAbsolute(requested)) {
    candidate = path.resolve(requested);
  } else if (requested.startsWith(BUILTIN_PREFIX) && config.assetsDir) {
    candidate = path.resolve(config.assetsDir, requested.slice(BUILTIN_PREFIX.length));
  } else {
    candidate = path.resolve(config.workspaceDir, requested);
  }
  // Lexical check first: a traversal is refused even when its target does not exist.
  const lexicalRoots = [config.workspaceDir, config.assetsDir].filter(Boolean).map((r) => path.resolve(r));
  if (!lexicalRoots.some((r) => isInside(r, candidate)) && !roots.some((r) => isInside(r, candidate))) {
    return { ok: false, reason: 'outside' };
  }
  const real = realOrNull(candidate);
  if (!real) return { ok: false, reason: 'missing' };
  if (!roots.some((r) => isInside(r, real))) return { ok: false, reason: 'outside' };
  return { ok: true, abs: real };
}

/** Absolute path for a workspace-relative path the server itself produced. */
export function workspaceAbs(config: ServerConfig, rel: string): string {
  const abs = path.resolve(config.workspaceDir, rel);
  if (!isInside(path.resolve(config.workspaceDir), abs)) throw new Error(`path escapes the workspace: ${rel}`);
  return abs;
}

/** Workspace-relative form (forward slashes) of an absolute path inside the workspace. */
export function toWorkspaceRel(config: ServerConfig, abs: string): string {
  return path.relative(config.workspaceDir, abs).split(path.sep).join('/');
}

export function ensureParent(abs: string): void {
  fs.mkdirSync(path.dirname(abs), { recursive: true });
}

export function mimeTypeOf(p: string): string {
  const ext = path.extname(p).toLowerCase();
  return MIME[ext] ?? 'application/octet-stream';
}

const MIME: Record<string, string> = {
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webp': 'image/webp',
  '.gif': 'image/gif',
  '.mp4': 'video/mp4',
  '.webm': 'video/webm',
  '.mov': 'video/quicktime',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
  '.m4a': 'audio/mp4',
  '.aac': 'audio/aac',
  '.ogg': 'audio/ogg',
  '.flac': 'audio/flac',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};
