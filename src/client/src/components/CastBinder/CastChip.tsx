import type { ReactNode } from 'react';
import { Check, TriangleAlert } from 'lucide-react';
import { cn } from '@/lib/utils';

/** One of a need row's three status chips: green when done, amber when missing, muted with its own icon when optional. */
export function CastChip({ ok, label, title, icon }: { ok: boolean; label: string; title?: string; icon?: ReactNode }) {
  return (
    <span
      title={title}
      className={cn(
        'inline-flex items-center gap-1 rounded border px-1.5 py-0.5 text-[11px]',
        ok ? 'border-emerald-200 bg-emerald-50 text-emerald-700' : icon ? 'border-border bg-muted text-muted-foreground' : 'border-amber-200 bg-amber-50 text-amber-700',
      )}
    >
      {ok ? <Check className="size-3" /> : icon ?? <TriangleAlert className="size-3" />}
      {label}
    </span>
  );
}
