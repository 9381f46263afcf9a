// One editable field over a stored value. While the user edits, the field
// keeps the user's text: reloads and events change the stored value, not the
// text being typed. The stored value shows again once the edit is saved or
// abandoned.

import { useCallback, useRef, useState } from 'react';
import { errorText } from '@/lib/errors';

export interface EditBuffer {
  /** What the field shows: the user's text while editing, else the stored value. */
  value: string;
  /** The user has typed since the last save or abandon. */
  dirty: boolean;
  /** A save runs. */
  saving: boolean;
  /** The last save's failure; the next edit or save clears it. */
  error: string | null;
  /** Takes the user's text. */
  change: (text: string) => void;
  /**
   * Saves the user's text when it differs from the stored value (after
   * `normalize`); resolves true when nothing is left unsaved. Text typed while
   * the save runs stays in the field; a commit asked for meanwhile saves it
   * right after.
   */
  commit: () => Promise<boolean>;
  /** Drops the user's text; the stored value shows again. */
  abandon: () => void;
}

export interface EditBufferOptions {
  /** Compares and sends the text in this form (for example trimmed). */
  normalize?: (text: string) => string;
}

/**
 * `save` receives the normalized text and resolves once the stored value
 * reflects it (the caller puts the reply in place before resolving).
 */
export function useEditBuffer(
  stored: string,
  save: (text: string) => Promise<unknown>,
  { normalize = (t) => t }: EditBufferOptions = {},
): EditBuffer {
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Read by commit, which may run from a handler bound in an older render.
  const latest = useRef({ draft, stored, save, normalize, saving, queued: false });
  latest.current = { ...latest.current, draft, stored, save, normalize, saving };

  const change = useCallback((text: string) => {
    latest.current.draft = text;
    setDraft(text);
    setError(null);
  }, []);

  const abandon = useCallback(() => {
    latest.current.draft = null;
    setDraft(null);
    setError(null);
  }, []);

  const commit = useCallback(async function commitDraft(): Promise<boolean> {
    const { draft: sent, stored: was, save: send, normalize: norm } = latest.current;
    if (sent === null) return true;
    if (latest.current.saving) {
      latest.current.queued = true;
      return false;
    }
    const text = norm(sent);
    if (text === norm(was)) {
      latest.current.draft = null;
      setDraft((d) => (d === sent ? null : d));
      return true;
    }
    latest.current.saving = true;
    setSaving(true);
    setError(null);
    try {
      await send(text);
      // Only the text that was sent is settled; anything typed since stays.
      if (latest.current.draft === sent) latest.current.draft = null;
      setDraft((d) => (d === sent ? null : d));
    } catch (e) {
      latest.current.queued = false;
      setError(errorText(e));
      return false;
    } finally {
      latest.current.saving = false;
      setSaving(false);
    }
    if (latest.current.queued) {
      latest.current.queued = false;
      return commitDraft();
    }
    return latest.current.draft === null;
  }, []);

  return { value: draft ?? stored, dirty: draft !== null, saving, error, change, commit, abandon };
}

/** The fields of `draft` whose values differ from `stored`: the body of a save that sends only changes. */
export function changedFields<T extends Record<string, unknown>>(draft: T, stored: Partial<T>): Partial<T> {
  const out: Partial<T> = {};
  for (const k of Object.keys(draft) as Array<keyof T>) {
    if (draft[k] !== stored[k]) out[k] = draft[k];
  }
  return out;
}
