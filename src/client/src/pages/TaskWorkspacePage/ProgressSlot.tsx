import { Film } from 'lucide-react';

/** A media slot whose content is being made or waits its turn. */
export function ProgressSlot({ label, hint }: { label: string; hint: string }) {
  return (
    <div data-testid="progress-slot" className="relative flex size-full flex-col items-center justify-center gap-2 overflow-hidden rounded-lg border border-primary/30 bg-primary/5">
      <div className="relative flex size-12 items-center justify-center">
        <span className="absolute inset-0 animate-orbit rounded-full border-2 border-primary/20 border-t-primary" />
        <span className="absolute inset-1 animate-glow rounded-full bg-primary/15 blur-sm" />
        <Film className="relative size-5 text-primary" />
      </div>
      <div className="text-xs font-medium text-primary">{label}</div>
      <div className="text-[10px] text-muted-foreground">{hint}</div>
      <div className="absolute inset-x-0 bottom-0 h-0.5 overflow-hidden bg-primary/10">
        <div className="h-full w-1/3 animate-shimmer bg-primary/70" />
      </div>
    </div>
  );
}
