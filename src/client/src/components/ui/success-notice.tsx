import * as React from 'react';

/** A short confirmation after an action worked; stays until the page replaces it. */
export function SuccessNotice({ children }: { children?: React.ReactNode }) {
  return (
    <div
      role="status"
      className="rounded-md border border-emerald-200 bg-emerald-50 px-3 py-2 text-sm text-emerald-700 dark:border-emerald-800/60 dark:bg-emerald-950/40 dark:text-emerald-300"
    >
      {children}
    </div>
  );
}
