// What the body says about the plan itself: still growing, missing, or how to read it.
import { Loader2, Sparkles, WandSparkles } from 'lucide-react';
import { Button } from '@/components/ui';
import type { AuditReport } from './prepRules';

/** Planning goes on while needs already show: the list is not final. */
export function PlanningNote({ total }: { total: number }) {
  return (
    <div className="flex items-start gap-2 rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-700">
      <Loader2 className="mt-0.5 size-3.5 shrink-0 animate-spin" />
      <p>
        <b>清单还在补充中（当前 {total} 项）</b>
        —— 分镜按集生成，后续集数完成后会继续追加需求项，本页会自动刷新。
        <b>规划结束前先不要按这份清单下结论。</b>
      </p>
    </div>
  );
}

/** No needs: still planning, or a plan that failed or gave none, with a way to plan again. */
export function NoPlanBox({
  status,
  reason,
  busy,
  onReplan,
}: {
  status: string;
  /** The failure text of the task or its first failed episode; may be empty. */
  reason: string;
  busy: boolean;
  onReplan: () => void;
}) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed px-6 py-12 text-center">
      {status === 'planning' ? (
        <>
          <Loader2 className="size-6 animate-spin text-muted-foreground" />
          <p className="text-sm">分镜还在生成，素材清单稍后自动出现</p>
          <p className="text-xs text-muted-foreground">模型偶尔要重试一两分钟，页面会自动刷新</p>
        </>
      ) : (
        <>
          <WandSparkles className="size-6 text-muted-foreground" />
          <p className="text-sm">
            {status === 'failed'
              ? '这一版规划失败了 —— 原文可能过长或模型返回异常，重来一次通常就好'
              : '这一版规划没给出素材清单 —— 可以直接开生产，也可以重新规划一次'}
          </p>
          {reason && <p className="max-w-full truncate text-xs text-destructive">{reason}</p>}
          <Button needsBackend size="sm" variant="outline" disabled={busy} onClick={onReplan}>
            {busy && <Loader2 className="animate-spin" />}
            重新规划
          </Button>
        </>
      )}
    </div>
  );
}

export function PlanIntro() {
  return (
    <p className="text-sm leading-relaxed text-muted-foreground">
      AI 拆完分镜给出这份清单 —— 它决定这条视频的画面能不能前后一致。
      <b className="text-foreground">「角色」要落实成角色卡</b>
      （AI 已经认出谁在第几镜出场）， 其余四类直接挑素材库的图。能匹配到的已自动落实（可换），缺的补上，
      <b className="text-foreground">没备齐也能直接开生产</b>，只是画面一致性会打折。
    </p>
  );
}

/** The audit button and, while a report is held, its summary. */
export function AuditRow({ report, loading, onAudit }: { report: AuditReport | null; loading: boolean; onAudit: () => void }) {
  const summary = report?.summary;
  return (
    <div className="flex flex-wrap items-center gap-3">
      <Button needsBackend size="sm" variant="outline" disabled={loading} onClick={onAudit}>
        {loading ? <Loader2 className="animate-spin" /> : <Sparkles />}
        AI 质检
      </Button>
      {summary && (
        <span className="text-xs" data-testid="audit-summary">
          {summary.errors > 0 && <span className="text-red-700">{summary.errors} 阻断</span>}
          {summary.errors > 0 && summary.warnings > 0 && ' · '}
          {summary.warnings > 0 && <span className="text-amber-700">{summary.warnings} 建议优化</span>}
          {summary.errors === 0 && summary.warnings === 0 && <span className="text-emerald-700">全部通过</span>}
        </span>
      )}
    </div>
  );
}
