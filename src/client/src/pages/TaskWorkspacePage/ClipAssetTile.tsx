// One kind of library asset a clip needs (character, scene, outfit, prop,
// style): its pictures when bound, else the way to bind it.

import { mediaUrl } from '@/lib/api';
import type { LibraryAssetType } from '@/lib/types';
import type { PreviewKind } from './clipCard';
import { HoverPreview } from './HoverPreview';
import type { AssetTile } from './clipCard';

export function ClipAssetTile({
  tile,
  locked,
  onPreview,
  onPick,
}: {
  tile: AssetTile;
  locked: boolean;
  onPreview: (kind: PreviewKind, url: string, name: string) => void;
  onPick: (kind: LibraryAssetType, needName: string) => void;
}) {
  const { kind, icon, label, hint, shown, extra } = tile;
  if (tile.needs.length === 0) {
    return (
      <div data-testid="asset-tile" data-kind={kind} data-state="none" title={`${label}：本镜不需要`} className="flex flex-col items-center justify-center rounded-md border border-dashed text-[11px] text-muted-foreground/50">
        <span className="text-base opacity-50">{icon}</span>
        {label}
      </div>
    );
  }
  const more = extra > 0 ? ` +${extra}` : '';
  if (tile.complete) {
    const first = mediaUrl(tile.paths[0]) as string;
    const previewLabel = `${label}「${shown[0]}」`;
    return (
      <div data-testid="asset-tile" data-kind={kind} data-state="bound" className="group relative min-h-0 overflow-hidden rounded-md border bg-black">
        <HoverPreview
          src={first}
          kind="image"
          label={previewLabel}
          title={`${label}「${shown.join('、')}」· 点击预览`}
          className="flex size-full cursor-zoom-in"
          onClick={() => onPreview('image', first, previewLabel)}
        >
          {tile.paths.map((p, i) => (
            <img key={i} src={mediaUrl(p)} alt={`${label}「${shown[i]}」`} className="min-w-0 flex-1 object-cover" />
          ))}
        </HoverPreview>
        <span className="pointer-events-none absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{label}</span>
        {extra > 0 && <span className="pointer-events-none absolute right-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">+{extra}</span>}
        <span className="pointer-events-none absolute inset-x-0 bottom-0 truncate bg-black/60 px-1 text-[10px] text-white">
          {shown.join('、')}
          {more}
        </span>
        {/* The actions sit in a strip above the caption, so the picture itself keeps its hover preview and click. */}
        <div className="pointer-events-none absolute inset-x-0 bottom-4 flex justify-center gap-1 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100 [&>button]:pointer-events-auto">
          <button type="button" className="rounded bg-white/90 px-1.5 py-px text-[10px] text-black" onClick={() => onPreview('image', first, previewLabel)}>
            预览
          </button>
          <button type="button" className="rounded bg-white/90 px-1.5 py-px text-[10px] text-black disabled:opacity-50" disabled={locked} onClick={() => onPick(kind, shown[0])}>
            更换
          </button>
        </div>
      </div>
    );
  }
  return (
    <div
      data-testid="asset-tile"
      data-kind={kind}
      data-state="unbound"
      title={`${label}「${shown.join('、')}」未落实 · ${hint}`}
      className="flex min-h-0 flex-col items-center justify-center gap-0.5 overflow-hidden rounded-md border border-dashed border-amber-300 bg-amber-50/60 px-1 text-center text-[10px] text-amber-700 dark:border-amber-800 dark:bg-amber-950/30 dark:text-amber-300"
    >
      <span className="text-sm leading-none">{icon}</span>
      <span className="font-medium">{label}未落实</span>
      <span className="w-full truncate">
        {shown[0]}
        {more}
      </span>
      <button
        type="button"
        className="rounded border border-amber-300 bg-background/70 px-1.5 text-[10px] hover:bg-background disabled:opacity-50 dark:border-amber-800"
        disabled={locked}
        onClick={() => onPick(kind, shown[0])}
      >
        去落实
      </button>
    </div>
  );
}
