// Moving the keyboard focus to content that just arrived (the next question card, the
// strip's next step, a newly opened page) without taking it from where the user is.
// Focus the page placed itself may be moved on; focus the user put somewhere is left.

let placed: Element | null = null;

/** A control that takes typed text or a choice made with the keys. */
export function isEntryField(el: Element | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (!(el instanceof HTMLInputElement)) return false;
  return !['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'image', 'range', 'color', 'hidden'].includes(el.type);
}

/** The field holds text the user typed (a field the page put the caret in is still empty). */
function holdsText(el: Element): boolean {
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return el.value !== '';
  return el instanceof HTMLElement && el.isContentEditable && (el.textContent ?? '') !== '';
}

/**
 * True when the focus may be moved for the user: it rests on nothing (its control went
 * away), on a control that can no longer be used, or where the page put it itself, unless
 * text has been typed there since.
 */
export function focusIsFree(doc: Document = document): boolean {
  const active = doc.activeElement;
  if (!active || active === doc.body || active === doc.documentElement || !active.isConnected) return true;
  if ((active as HTMLButtonElement).disabled === true) return true;
  return active === placed && !holdsText(active);
}

/** Moves the focus to `el` for the user; a later move of the page may take it on from there. */
export function placeFocus(el: HTMLElement | null | undefined): boolean {
  if (!el || !el.isConnected) return false;
  el.focus();
  if (el.ownerDocument.activeElement !== el) return false;
  placed = el;
  return true;
}

/** True when `el` has the focus where the page itself last put it. */
export function isPlacedFocus(el: Element | null): boolean {
  return el !== null && el === placed && el === el.ownerDocument.activeElement;
}

/** Moves the focus to `el` when it is free (see `focusIsFree`). */
export function offerFocus(el: HTMLElement | null | undefined): boolean {
  return el ? focusIsFree(el.ownerDocument) && placeFocus(el) : false;
}
