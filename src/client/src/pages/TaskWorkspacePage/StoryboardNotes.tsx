import { ShieldAlert } from 'lucide-react';
import { Button } from '@/components/ui';
import type { QcCheck } from '@/lib/qc';

/** The latest check of the episode's video found violations: they wait for a person. */
export function EpisodeQcBar({ check, onOpen }: { check: QcCheck; onOpen: () => void }) {
  const violations = check.violations ?? [];
  return (
    <div
      data-testid="episode-qc-bar"
      className="flex items-center gap-2 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-xs text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300"
    >
      <ShieldAlert className="size-4 shrink-0" />
      <span className="flex-1">
        成片质检发现 {violations.filter((v) => v.blocking).length} 项阻断级违规（共 {violations.length} 项）—— 已标记需人工复核，未自动返工。
      </span>
      <Button variant="outline" size="sm" className="h-7" onClick={onOpen}>
        查看详情
      </Button>
    </div>
  );
}

/** How chained video shots begin: shown when an episode has video shots. */
export function FrameChainNote() {
  return (
    <p className="rounded-lg bg-muted/50 px-3 py-2 text-[11px] leading-relaxed text-muted-foreground">
      帧链·关键帧 = <b className="text-foreground">每镜的首帧画面</b>： 链首镜是 AI 参考板（角色定妆 + 场景/服装/道具融合出的开场帧）；
      <b className="text-foreground">续接镜的首帧 = 上一镜的末帧</b>（同链画面无缝续拍，上一镜收在哪、这一镜就从哪开始），末尾镜的末帧再接下一链 —— 依次衔接成片。
      续接镜自己也可重出参考板作提示参考，但首帧始终以上镜末帧为准。
    </p>
  );
}
