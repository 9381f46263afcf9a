import { Fragment, type ReactNode } from 'react';
import type { WindowedList } from '@/hooks/useWindowedList';

/**
 * The rows `useWindowedList` chose, each in a measured element after a spacer for the rows
 * skipped before it, then the space of the rows after the last. The space between rows
 * belongs inside the row (`rowClassName`, as padding) so that it is measured with it.
 */
export function WindowedRows({
  list,
  rowClassName,
  children,
}: {
  list: WindowedList;
  rowClassName?: (index: number) => string | undefined;
  /** The content of row `index`. */
  children: (index: number) => ReactNode;
}) {
  return (
    <>
      {list.rows.map(({ index, key, spaceBefore }) => (
        <Fragment key={key}>
          {spaceBefore > 0 && <div style={{ height: spaceBefore }} />}
          <div ref={list.measure(key)} className={rowClassName?.(index)}>
            {children(index)}
          </div>
        </Fragment>
      ))}
      <div style={{ height: list.spaceAfter }} />
    </>
  );
}
