import { Badge } from '@/components/ui';
import { ASSET_NEED_KINDS, type AssetNeedKind } from '@/lib/asset-plan';
import type { AssetNeed } from '@/lib/types';
import { NeedCard } from './NeedCard';
import type { LibraryByKind } from './prepRules';

export interface NeedKindSectionProps {
  kind: AssetNeedKind;
  needs: AssetNeed[];
  /** Need name to its bound asset ids (first = main reference). */
  bound: Record<string, string[]>;
  library: LibraryByKind;
  busy: boolean;
  isGenerating: (needName: string) => boolean;
  onPreview: (src: string, name: string) => void;
  onPick: (needName: string) => void;
  onGenerate: (needName: string) => void;
}

/** The needs of one library kind (scenes, props…) with how many of them are bound. */
export function NeedKindSection({ kind, needs, bound, library, busy, isGenerating, onPreview, onPick, onGenerate }: NeedKindSectionProps) {
  const info = ASSET_NEED_KINDS[kind];
  const boundCount = needs.filter((n) => (bound[n.name] ?? []).length > 0).length;
  return (
    <section className="space-y-3" data-testid={`kind-${kind}`}>
      <div className="flex items-center gap-2">
        <h3 className="text-sm font-semibold">{info.label}</h3>
        <span className="text-xs text-muted-foreground">{info.hint}</span>
        <Badge variant="secondary" className="tabular-nums">
          {boundCount}/{needs.length}
        </Badge>
      </div>
      <div className="grid grid-cols-2 gap-3 2xl:grid-cols-3">
        {needs.map((need) => (
          <NeedCard
            key={need.name}
            need={need}
            boundIds={bound[need.name] ?? []}
            library={library}
            busy={busy}
            generating={isGenerating(need.name)}
            onPreview={onPreview}
            onPick={() => onPick(need.name)}
            onGenerate={() => onGenerate(need.name)}
          />
        ))}
      </div>
    </section>
  );
}
