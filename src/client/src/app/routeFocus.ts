// After a route change the keyboard focus goes to the new page's heading, so the next Tab
// starts in the page just opened (not at the top of the sidebar) and a screen reader names
// it. Pages mark their heading with `useRouteHeading`; the layout runs `useRouteFocus`.

import { useCallback, useEffect, useRef, type RefCallback } from 'react';
import { useLocation, useNavigationType } from 'react-router-dom';
import { isEntryField, placeFocus } from '@/lib/focus';

/** The headings that may take the focus now, at most one a page (a list beside its detail hands over). */
const headings = new Set<HTMLElement>();
/** A route change waits for its heading (a detail shows its heading once its record is in). */
let pending = false;
/** The user has pressed a key or the pointer since the page loaded (the first load's redirects come before). */
let userActed = false;

function target(): HTMLElement | null {
  let last: HTMLElement | null = null;
  for (const h of headings) {
    if (!h.isConnected) continue;
    if (!last || last.compareDocumentPosition(h) & Node.DOCUMENT_POSITION_FOLLOWING) last = h;
  }
  return last;
}

function resolve(): void {
  if (!pending) return;
  const heading = target();
  if (!heading) return;
  pending = false;
  // A field the user is typing in (or choosing from with the keys) that stays on the page keeps the focus.
  const active = heading.ownerDocument.activeElement;
  if (active?.isConnected && isEntryField(active) && !(active as HTMLInputElement).disabled) return;
  placeFocus(heading);
}

/**
 * Ref for a page's heading (give it tabIndex -1): after a route change to this page it takes
 * the focus. `enabled` false while a detail beside the page has its own heading (a list
 * page whose item is open). A page that loads first heads itself at once with a heading
 * that says so; the heading it shows once loaded takes the focus over from it.
 */
export function useRouteHeading(enabled = true): RefCallback<HTMLElement> {
  const current = useRef<HTMLElement | null>(null);
  return useCallback(
    (el: HTMLElement | null) => {
      const left = current.current;
      if (left) {
        headings.delete(left);
        // A heading with the focus that is replaced (a detail's loading heading by its
        // record's) hands the focus on to the heading that comes next.
        if (left !== el && left.ownerDocument.activeElement === left) pending = true;
      }
      current.current = enabled ? el : null;
      if (!current.current) return;
      headings.add(current.current);
      resolve();
    },
    [enabled],
  );
}

/**
 * In the layout: every route change after the first load moves the focus to the new page's
 * heading. A redirect (a replaced entry) moves it only when the focus went nowhere after
 * something the user did, such as deleting the open item; the first load's redirects, and
 * a redirect that leaves the user's control on the page, move nothing.
 */
export function useRouteFocus(): void {
  const { pathname } = useLocation();
  const navigationType = useNavigationType();
  const shown = useRef(pathname);

  useEffect(() => {
    if (shown.current === pathname) return;
    shown.current = pathname;
    if (navigationType === 'REPLACE' && !(userActed && focusWentNowhere())) return;
    pending = true;
    resolve();
  }, [pathname, navigationType]);

  // The user acting before the heading came (a slow page) keeps the focus where they take it.
  useEffect(() => {
    userActed = false;
    const acted = () => {
      userActed = true;
      pending = false;
    };
    window.addEventListener('keydown', acted, true);
    window.addEventListener('pointerdown', acted, true);
    return () => {
      pending = false;
      window.removeEventListener('keydown', acted, true);
      window.removeEventListener('pointerdown', acted, true);
    };
  }, []);
}

function focusWentNowhere(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}
