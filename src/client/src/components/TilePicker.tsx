// The pieces of a dialog that picks library images in order, up to a cap: the selection,
// the tile grid with its loading and empty states, a tile, and the footer.

import { useState, type ReactNode } from 'react';
import { Button, LoadFailed, LoadingState } from '@/components/ui';
import type { LoadView } from '@/hooks/useLoadView';
import { cn } from '@/lib/utils';

/** Toggles one id in an ordered selection capped at `max`; a refused add gives an error text. */
export function toggleCapped(
  selection: readonly string[],
  id: string,
  max: number,
  limitText: (max: number) => string,
): { selection: string[]; error?: string } {
  if (selection.includes(id)) return { selection: selection.filter((x) => x !== id) };
  if (selection.length >= max) return { selection: [...selection], error: limitText(max) };
  return { selection: [...selection, id] };
}

/**
 * An ordered selection capped at `max`, and what to say: a refused pick, else the error of
 * loading the tiles.
 */
export function useCappedPick({
  initial,
  max,
  limitText,
  loadError,
}: {
  initial: () => string[];
  max: number;
  limitText: (max: number) => string;
  loadError: string | null;
}) {
  const [selection, setSelection] = useState<string[]>(initial);
  const [pickError, setPickError] = useState<string | null>(null);
  const pick = (id: string) => {
    const next = toggleCapped(selection, id, max, limitText);
    setSelection(next.selection);
    setPickError(next.error ?? null);
  };
  return { selection, error: pickError ?? loadError, pick };
}

/** The tiles of one library type as loaded: loading, failed, or a line when there are none. */
export function TileGrid<T>({
  tiles: load,
  onRetry,
  typeLabel,
  className,
  children,
}: {
  tiles: LoadView<readonly T[]>;
  onRetry: () => void;
  typeLabel: string;
  /** The columns. */
  className: string;
  children: (tile: T, index: number) => ReactNode;
}) {
  if (load.state === 'loading') return <LoadingState label="加载素材库…" className="py-12" />;
  if (load.state === 'failed') return <LoadFailed what="素材库" error={load.error} onRetry={onRetry} className="py-12" />;
  const tiles = load.data;
  if (tiles.length === 0) {
    return (
      <div className="rounded-lg border border-dashed py-12 text-center text-sm text-muted-foreground">
        素材库的「{typeLabel}」分类里还没有图 —— 先去素材库上传或 AI 生成
      </div>
    );
  }
  return <div className={cn('grid max-h-[46vh] gap-2 overflow-y-auto pr-1', className)}>{tiles.map(children)}</div>;
}

/** One image to pick: its picture (or `noThumbText`), name and remark; `badge` over it once picked. */
export function PickTile({
  testId,
  thumb,
  name,
  remark,
  remarkFallback,
  noThumbText,
  selected,
  badge,
  onClick,
}: {
  testId: string;
  thumb?: string;
  name: string;
  remark: string;
  remarkFallback: string;
  noThumbText: string;
  selected: boolean;
  /** Where the tile stands in the selection. */
  badge: ReactNode;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      data-testid={testId}
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        'flex flex-col overflow-hidden rounded-lg border-2 bg-card text-left transition-colors',
        selected ? 'border-primary' : 'border-transparent hover:border-primary/40',
      )}
    >
      <div className="relative aspect-square w-full overflow-hidden bg-muted">
        {thumb ? (
          <img src={thumb} alt={name} loading="lazy" className="size-full object-cover" />
        ) : (
          <div className="flex size-full items-center justify-center text-xs text-muted-foreground">{noThumbText}</div>
        )}
        {selected && badge}
      </div>
      <div className="min-w-0 px-1.5 py-1">
        <p className="truncate text-xs font-medium">{name}</p>
        <p className="truncate text-[11px] text-muted-foreground">{remark || remarkFallback}</p>
      </div>
    </button>
  );
}

/** Count of chosen items against the cap, with cancel and confirm. */
export function PickerFooter({
  count,
  max,
  onCancel,
  onConfirm,
  children,
}: {
  count: number;
  max: number;
  onCancel: () => void;
  onConfirm: () => void;
  /** Label of the confirm button. */
  children: ReactNode;
}) {
  return (
    <div className="flex items-center gap-2 border-t pt-3">
      <span className="text-xs tabular-nums text-muted-foreground">
        已选 {count}/{max}
      </span>
      <div className="ml-auto flex gap-2">
        <Button variant="outline" size="sm" onClick={onCancel}>
          取消
        </Button>
        <Button needsBackend size="sm" onClick={onConfirm}>
          {children}
        </Button>
      </div>
    </div>
  );
}
