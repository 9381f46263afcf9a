import { Check, ImagePlus, Loader2, RefreshCw, ZoomIn } from 'lucide-react';
import { Badge, Button, UserText } from '@/components/ui';
import type { AssetNeed } from '@/lib/types';
import { cn } from '@/lib/utils';
import { boundAssetView, type LibraryByKind } from './prepRules';

export interface NeedCardProps {
  need: AssetNeed;
  boundIds: readonly string[];
  library: LibraryByKind;
  busy: boolean;
  generating: boolean;
  /** Opens the picture in the viewer, named by the need. */
  onPreview: (src: string, name: string) => void;
  onPick: () => void;
  onGenerate: () => void;
}

/** One non-character need: its bound library image, or ways to get one. */
export function NeedCard({ need, boundIds, library, busy, generating, onPreview, onPick, onGenerate }: NeedCardProps) {
  const bound = boundIds.length > 0;
  const view = bound ? boundAssetView(boundIds[0], library) : undefined;
  const thumb = view?.thumb;
  const desc = bound ? view!.line : need.desc?.trim() ? need.desc : '';
  const shots = need.shots ?? [];
  return (
    <div
      data-testid="need-card"
      data-need={need.name}
      className={cn('flex flex-col overflow-hidden rounded-lg border bg-card', bound ? 'border-emerald-200' : 'border-border')}
    >
      <button
        type="button"
        disabled={busy}
        title={thumb ? '点击查看大图' : '点击从素材库选图'}
        onClick={() => (thumb ? onPreview(thumb, need.name) : onPick())}
        className="group relative aspect-[4/3] w-full overflow-hidden bg-muted disabled:cursor-default"
      >
        {thumb ? (
          <img src={thumb} alt={need.name} className="size-full object-cover" />
        ) : (
          <span className="flex size-full items-center justify-center text-muted-foreground">
            <ImagePlus className="size-8" />
          </span>
        )}
        {!busy && (
          <span className="absolute inset-0 hidden items-center justify-center gap-1 bg-black/40 text-sm text-white group-hover:flex">
            {thumb ? <ZoomIn className="size-4" /> : <ImagePlus className="size-4" />}
            {thumb ? '点击预览' : '点击选图'}
          </span>
        )}
      </button>
      <div className="flex flex-1 flex-col gap-1.5 p-2.5">
        <div className="flex min-w-0 items-center gap-1.5">
          <UserText className="text-sm font-semibold">{need.name}</UserText>
          {bound ? (
            <Check className="size-4 shrink-0 text-emerald-600" aria-label="已落实" />
          ) : (
            <Badge className="border-amber-200 bg-amber-50 text-amber-700">待落实</Badge>
          )}
        </div>
        {desc && <p className="line-clamp-2 text-xs text-muted-foreground">{desc}</p>}
        {shots.length > 0 && (
          <p className="text-[11px] text-muted-foreground">出现在第 {shots.map((s) => s + 1).join('、')} 镜</p>
        )}
        <div className="mt-auto flex flex-wrap gap-1.5 pt-1">
          {!bound && (
            <Button
              needsBackend
              size="sm"
              variant="outline"
              disabled={generating}
              title={`一键生图：${need.desc?.trim() || need.name}`}
              onClick={onGenerate}
            >
              {generating ? <Loader2 className="animate-spin" /> : <RefreshCw />}
              {generating ? '生图中…' : '一键生图'}
            </Button>
          )}
          <Button needsBackend size="sm" variant={bound ? 'ghost' : 'secondary'} disabled={busy || generating} onClick={onPick}>
            {bound ? '换一张' : '选图'}
          </Button>
        </div>
      </div>
    </div>
  );
}
