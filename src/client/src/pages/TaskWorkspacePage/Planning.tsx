import { Loader2, Sparkles } from 'lucide-react';
import { Button } from '@/components/ui';
import { useElapsedSeconds } from '@/hooks/useElapsedSeconds';

/** Header note while the storyboard is being planned. */
export function PlanningPill() {
  const s = useElapsedSeconds();
  return (
    <span data-testid="planning-pill" className="inline-flex items-center gap-1.5 rounded-full border border-sky-200 bg-sky-50 px-2.5 py-0.5 text-[11px] text-sky-700 dark:border-sky-900/60 dark:bg-sky-950/40 dark:text-sky-300">
      <span className="relative flex size-2">
        <span className="absolute inline-flex size-full animate-ping rounded-full bg-sky-400 opacity-75" />
        <span className="relative inline-flex size-2 rounded-full bg-sky-500" />
      </span>
      AI 正在拆解分镜 · 已等待 {s}s
    </span>
  );
}

/** Body of an episode whose storyboard is being planned. */
export function PlanningCard() {
  const s = useElapsedSeconds();
  return (
    <div data-testid="planning-card" className="mx-auto flex max-w-md flex-col items-center gap-3 rounded-2xl border bg-card px-8 py-10 text-center shadow-xs">
      <div className="relative flex size-16 items-center justify-center">
        <span className="absolute inset-0 animate-orbit rounded-full border-2 border-primary/20 border-t-primary" />
        <Sparkles className="size-6 text-primary" />
      </div>
      <div className="text-base font-semibold">AI 正在拆解分镜…</div>
      <div className="text-xs text-muted-foreground">文案 → 镜头 → 角色与素材，大模型逐镜编排 · 已等待 {s}s</div>
      <div className="h-1 w-full overflow-hidden rounded-full bg-primary/10">
        <div className="h-full w-1/3 animate-shimmer rounded-full bg-primary/70" />
      </div>
      <Button size="sm" disabled>
        <Loader2 className="animate-spin" />
        生成中，请勿重复点击
      </Button>
    </div>
  );
}
