// One editable field over a stored value. While the user edits, the field
// keeps the user's text: reloads and events change the stored value, not the
// text being typed. The stored value shows again once the edit is saved or
// abandoned.
//
// Three texts take part, as in a merge: the stored value the edit began from
// (base), the user's text (mine) and the stored value now (theirs, when
// another window or the back end changed it meanwhile). Leaving with mine
// equal to the base saves nothing. Saving over a value that changed since the
// edit began never happens on its own: the buffer reports a conflict and the
// user keeps theirs or mine. A change seen while the save is out, or before
// the stored value shows the save, is reported the same way: the page cannot
// tell which of the two writes the back end kept last. A change the page has
// not heard of yet is caught by the back end where it can: the save carries
// its base, and a save refused over it is reported the same way too.

import { useCallback, useLayoutEffect, useReducer, useRef } from 'react';
import { errorText } from '@/lib/errors';

export interface EditConflict {
  /** The stored value as changed elsewhere. */
  theirs: string;
}

/**
 * What a save resolves with when the back end refused it because the value
 * changed since the edit began: the value stored now. Nothing was saved.
 */
export class SaveConflict implements EditConflict {
  constructor(readonly theirs: string) {}
}

export interface EditBuffer {
  /** What the field shows: the user's text while editing, else the stored value. */
  value: string;
  /** The user's text differs from the value the edit began from (or awaits a conflict's answer). */
  dirty: boolean;
  /** A save runs. */
  saving: boolean;
  /** The last save's failure; the next edit or save clears it. */
  error: string | null;
  /** The stored value changed elsewhere since the edit began; nothing was overwritten. */
  conflict: EditConflict | null;
  /** Takes the user's text. */
  change: (text: string) => void;
  /**
   * Saves the user's text when it differs from the value the edit began from
   * (after `normalize`); resolves true when nothing is left unsaved. Text typed
   * while the save runs stays in the field; a commit asked for meanwhile saves
   * it right after. Over a change made elsewhere it saves nothing and sets
   * `conflict`.
   */
  commit: () => Promise<boolean>;
  /** Drops the user's text; the stored value shows again. */
  abandon: () => void;
  /** Answers a conflict: the user's text is saved over the other change. */
  keepMine: () => Promise<boolean>;
  /** Answers a conflict: the user's text is dropped and the other change stays (or is put back). */
  takeTheirs: () => Promise<boolean>;
}

export interface EditBufferOptions {
  /** Compares and sends the text in this form (for example trimmed). */
  normalize?: (text: string) => string;
  /**
   * How a sent text reads once stored, when the page shows it cut or rounded
   * and the save gives no reply text; so the stored form is not taken for a
   * change made elsewhere.
   */
  asStored?: (text: string) => string;
  /**
   * Reads the stored value afresh just before a save, for records whose
   * changes no event announces; undefined when the record is not found.
   */
  refresh?: () => Promise<string | undefined>;
}

interface Session {
  /** Normalized value the edit expects to be stored; null until the stored value is first known. */
  base: string | null;
  /** Normalized values this edit began from, saw accepted or saved: none of them is a change made elsewhere. */
  ours: Set<string>;
  /** Normalized stored form of the last save until the stored value shows it. */
  awaiting: string | null;
  /** The text of the last save, as the user typed it. */
  lastSent: string | null;
}

interface Model {
  draft: string | null;
  session: Session | null;
  conflict: (EditConflict & { mineSaved: boolean }) | null;
  saving: boolean;
  error: string | null;
  queued: boolean;
  /** Stored values that showed while the save was out and were none of ours then. */
  seenInFlight: string[];
}

const same = (t: string) => t;

/**
 * `save` receives the normalized text and the normalized stored value the
 * edit builds on (null while none is known), and resolves once the stored
 * value reflects it (the caller puts the reply in place before resolving);
 * when it resolves with a text, that text is the value as stored, with a
 * `SaveConflict`, the back end refused it. `stored` is undefined while the
 * record is not loaded yet.
 */
export function useEditBuffer(
  stored: string | undefined,
  save: (text: string, base: string | null) => Promise<unknown>,
  { normalize = same, asStored, refresh }: EditBufferOptions = {},
): EditBuffer {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const model = useRef<Model>({
    draft: null,
    session: null,
    conflict: null,
    saving: false,
    error: null,
    queued: false,
    seenInFlight: [],
  }).current;
  // Read by commit, which may run from a handler bound in an older render.
  const latest = useRef({ stored, save, normalize, asStored, refresh });
  latest.current = { stored, save, normalize, asStored, refresh };

  const endEdit = () => {
    model.draft = null;
    model.session = null;
    model.conflict = null;
  };

  // The stored value moved: adopt a first known value, notice changes made
  // elsewhere while a save is out or not yet shown, follow an open conflict.
  useLayoutEffect(() => {
    const s = model.session;
    if (stored === undefined || s === null) return;
    const n = latest.current.normalize;
    const v = n(stored);
    if (s.base === null) {
      s.base = v;
      s.ours.add(v);
      return;
    }
    const foreign = !s.ours.has(v);
    if (model.saving) {
      // Judged once the save settled: it may be the save's own reply.
      if (foreign) model.seenInFlight.push(stored);
      return;
    }
    const c = model.conflict;
    if (c) {
      if (!c.mineSaved && model.draft !== null && v === n(model.draft)) endEdit();
      else if (foreign && v !== n(model.draft ?? '')) model.conflict = { ...c, theirs: stored };
      else return;
      rerender();
      return;
    }
    if (s.awaiting === null) return;
    if (v === s.awaiting) {
      s.awaiting = null;
      if (model.draft === null) model.session = null;
    } else if (foreign) {
      model.conflict = { theirs: stored, mineSaved: true };
      if (model.draft === null) model.draft = s.lastSent;
      rerender();
    }
  }, [stored, model]);

  const change = useCallback(
    (text: string) => {
      if (model.session === null) {
        const now = latest.current.stored;
        const base = now === undefined ? null : latest.current.normalize(now);
        model.session = { base, ours: new Set(base === null ? [] : [base]), awaiting: null, lastSent: null };
      }
      model.draft = text;
      model.error = null;
      rerender();
    },
    [model],
  );

  const abandon = useCallback(() => {
    endEdit();
    model.error = null;
    model.queued = false;
    rerender();
  }, [model]);

  const commit = useCallback(
    async function commitDraft(): Promise<boolean> {
      if (model.draft === null) return true;
      if (model.saving) {
        model.queued = true;
        return false;
      }
      const { normalize: n, refresh: readFresh } = latest.current;
      const s = model.session!;
      const isOurs = (v: string) => s.ours.has(n(v));
      // Nothing to send: mine is what is stored, or what the edit began from.
      const settled = () => {
        const now = latest.current.stored;
        const text = n(model.draft!);
        return (now !== undefined && text === n(now)) || text === s.base;
      };
      const settle = () => {
        endEdit();
        rerender();
        return true;
      };
      const open = model.conflict;
      if (open) {
        // Only the user's choice ends a conflict, or a draft that no longer
        // differs; after a save of mine was crossed, mine equals the base.
        if (!open.mineSaved && settled()) return settle();
        return false;
      }
      if (settled()) return settle();
      const conflictWith = (theirs: string) => {
        model.conflict = { theirs, mineSaved: false };
        rerender();
        return false;
      };
      const now = latest.current.stored;
      if (now !== undefined && !isOurs(now)) return conflictWith(now);

      model.saving = true;
      model.error = null;
      model.seenInFlight = [];
      rerender();
      try {
        if (readFresh) {
          const fresh = await readFresh();
          if (model.draft === null || model.session !== s) {
            model.saving = false;
            rerender();
            return true;
          }
          if (fresh !== undefined && n(fresh) === n(model.draft)) {
            model.saving = false;
            return settle();
          }
          if (fresh !== undefined && !isOurs(fresh)) {
            model.saving = false;
            return conflictWith(fresh);
          }
        }
        const sent = model.draft;
        const text = n(sent);
        const as = latest.current.asStored;
        // The page may show the save before its request settles.
        s.ours.add(text);
        if (as) s.ours.add(n(as(text)));
        const reply = await latest.current.save(text, s.base);
        if (reply instanceof SaveConflict) {
          model.saving = false;
          model.queued = false;
          model.seenInFlight = [];
          if (model.session !== s) {
            rerender();
            return model.draft === null;
          }
          return conflictWith(reply.theirs);
        }
        const storedForm = typeof reply === 'string' ? n(reply) : as ? n(as(text)) : text;
        s.ours.add(storedForm);
        s.base = storedForm;
        s.lastSent = sent;
        model.saving = false;
        if (model.session !== s) {
          rerender();
          return model.draft === null;
        }
        const after = latest.current.stored;
        const seen = model.seenInFlight.filter((v) => !isOurs(v));
        model.seenInFlight = [];
        const theirs = seen.length > 0 ? seen[seen.length - 1] : after !== undefined && !isOurs(after) ? after : null;
        if (theirs !== null) {
          model.conflict = { theirs, mineSaved: true };
          model.queued = false;
          if (model.draft === null) model.draft = sent;
          rerender();
          return false;
        }
        if (model.draft === sent) model.draft = null;
        s.awaiting = after !== undefined && n(after) === storedForm ? null : storedForm;
        if (model.draft === null && s.awaiting === null) model.session = null;
        rerender();
      } catch (e) {
        model.saving = false;
        model.queued = false;
        model.error = errorText(e);
        rerender();
        return false;
      }
      if (model.queued) {
        model.queued = false;
        return commitDraft();
      }
      return model.draft === null;
    },
    [model],
  );

  /** `value` becomes what the edit builds on. */
  const buildOn = (s: Session, value: string | undefined) => {
    if (value === undefined) return;
    const v = latest.current.normalize(value);
    s.ours.add(v);
    s.base = v;
  };

  const keepMine = useCallback(async () => {
    const c = model.conflict;
    const s = model.session;
    if (c && s) {
      // Theirs, not the stored value on screen: a refused save may know of a
      // change the page has not reloaded yet.
      buildOn(s, c.theirs);
      model.conflict = null;
      rerender();
    }
    return commit();
  }, [model, commit]);

  const takeTheirs = useCallback(async () => {
    const c = model.conflict;
    const s = model.session;
    if (!c || !s) return true;
    const n = latest.current.normalize;
    const now = latest.current.stored;
    model.conflict = null;
    // Unless our save replaced theirs, theirs is stored (shown once the page reloads).
    if (!c.mineSaved || now === undefined || n(now) === n(c.theirs)) {
      endEdit();
      rerender();
      return true;
    }
    // Our save replaced theirs: put theirs back.
    buildOn(s, now);
    model.draft = c.theirs;
    rerender();
    return commit();
  }, [model, commit]);

  const { draft, session, conflict } = model;
  const n = normalize;
  const dirty = draft !== null && (conflict !== null || session?.base == null || n(draft) !== session.base);
  return {
    value: draft ?? stored ?? '',
    dirty,
    saving: model.saving,
    error: model.error,
    conflict: conflict ? { theirs: conflict.theirs } : null,
    change,
    commit,
    abandon,
    keepMine,
    takeTheirs,
  };
}

/** The fields of `draft` whose values differ from `stored`: the body of a save that sends only changes. */
export function changedFields<T extends Record<string, unknown>>(draft: T, stored: Partial<T>): Partial<T> {
  const out: Partial<T> = {};
  for (const k of Object.keys(draft) as Array<keyof T>) {
    if (draft[k] !== stored[k]) out[k] = draft[k];
  }
  return out;
}
