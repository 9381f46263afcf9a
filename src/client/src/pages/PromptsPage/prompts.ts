// Prompt modules, their drafts and the local version library.

import { readJson, writeJson } from '@/lib/storage';

export interface PromptVariable {
  key: string;
  desc: string;
}

export interface PromptModule {
  key: string;
  label: string;
  description: string;
  variables: PromptVariable[];
}

export interface PromptVersion {
  name: string;
  template: string;
  savedAt: string;
}

/** Module key → its versions, newest first. */
export type VersionLibrary = Record<string, PromptVersion[]>;

export const VERSIONS_KEY = 'ov.promptVersions.v1';

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function isVersion(v: unknown): v is PromptVersion {
  return isRecord(v) && typeof v.name === 'string' && typeof v.template === 'string' && typeof v.savedAt === 'string';
}

/** The stored library; anything unreadable counts as empty, bad entries are dropped. */
export function loadVersions(): VersionLibrary {
  const raw = readJson<Record<string, unknown>>(VERSIONS_KEY, {}, isRecord);
  const library: VersionLibrary = {};
  for (const [key, list] of Object.entries(raw)) {
    if (Array.isArray(list)) library[key] = list.filter(isVersion);
  }
  return library;
}

export function storeVersions(library: VersionLibrary): void {
  writeJson(VERSIONS_KEY, library);
}

export function placeholder(key: string): string {
  return `{{${key}}}`;
}

export function isDirty(draft: string | undefined, saved: string | undefined): boolean {
  return (draft ?? '').trim() !== (saved ?? '').trim();
}

/** First 16 characters of the UTC ISO time with "T" as a blank. */
export function versionStamp(now: Date): string {
  return now.toISOString().slice(0, 16).replace('T', ' ');
}

/** Puts a version first, replacing one of the same name. */
export function addVersion(library: VersionLibrary, moduleKey: string, version: PromptVersion): VersionLibrary {
  const rest = (library[moduleKey] ?? []).filter((v) => v.name !== version.name);
  return { ...library, [moduleKey]: [version, ...rest] };
}

export function removeVersion(library: VersionLibrary, moduleKey: string, name: string): VersionLibrary {
  return { ...library, [moduleKey]: (library[moduleKey] ?? []).filter((v) => v.name !== name) };
}

/** Settings body of "保存全部": every listed module, trimmed, "" meaning the official template. */
export function promptsBody(modules: PromptModule[], drafts: Record<string, string>): { prompts: Record<string, string> } {
  return { prompts: Object.fromEntries(modules.map((m) => [m.key, (drafts[m.key] ?? '').trim()])) };
}

/** Replaces [start, end) of the text; gives the new text and the caret after the insert. */
export function insertAt(text: string, insert: string, start: number, end: number): { text: string; caret: number } {
  const a = Math.max(0, Math.min(start, text.length));
  const b = Math.max(a, Math.min(end, text.length));
  return { text: text.slice(0, a) + insert + text.slice(b), caret: a + insert.length };
}

/**
 * Drafts after a load: each module shows its stored template, except a draft
 * the user changed since `sent` was taken (typing during a save) and a draft
 * in `keep` (held back by a conflict), which stay.
 */
export function draftsAfterLoad(
  modules: PromptModule[],
  stored: Record<string, string>,
  current: Record<string, string> = {},
  sent?: Record<string, string>,
  keep: ReadonlySet<string> = new Set(),
): Record<string, string> {
  return Object.fromEntries(
    modules.map((m) => {
      const typedSince = sent !== undefined && m.key in current && current[m.key] !== sent[m.key];
      const stays = (typedSince || keep.has(m.key)) && m.key in current;
      return [m.key, stays ? current[m.key] : (stored[m.key] ?? '')];
    }),
  );
}

export interface PromptsSave {
  /** The settings body: every listed module. */
  body: { prompts: Record<string, string> };
  /** Modules changed both here and elsewhere since the last load: their stored text (theirs) was kept. */
  conflicts: Record<string, string>;
}

/**
 * What "保存全部" sends, three ways per module: the template as loaded
 * (base), the draft (mine) and the template stored now (theirs). A module not
 * edited here sends theirs, so a change made in another window survives; an
 * edited one sends mine unless theirs changed too, which is a conflict: theirs
 * is sent and the draft waits for the user's choice.
 */
export function promptsToSave(
  modules: PromptModule[],
  drafts: Record<string, string>,
  base: Record<string, string>,
  fresh: Record<string, string>,
): PromptsSave {
  const prompts: Record<string, string> = {};
  const conflicts: Record<string, string> = {};
  for (const m of modules) {
    const mine = (drafts[m.key] ?? '').trim();
    const was = (base[m.key] ?? '').trim();
    const theirs = (fresh[m.key] ?? '').trim();
    if (mine === was || theirs === mine) prompts[m.key] = theirs;
    else if (theirs === was) prompts[m.key] = mine;
    else {
      prompts[m.key] = theirs;
      conflicts[m.key] = fresh[m.key] ?? '';
    }
  }
  return { body: { prompts }, conflicts };
}
