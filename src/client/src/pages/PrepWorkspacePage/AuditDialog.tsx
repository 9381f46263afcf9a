import { Loader2, Sparkles, TriangleAlert, WandSparkles } from 'lucide-react';
import { Button, Modal } from '@/components/ui';
import { cn } from '@/lib/utils';
import { fixesOf, type AuditReport } from './prepRules';

export interface FixProgress {
  current: number;
  total: number;
  label: string;
}

export interface AuditDialogProps {
  report: AuditReport;
  fixing: boolean;
  progress: FixProgress | null;
  onFix: () => void;
  onClose: () => void;
}

export function AuditDialog({ report, fixing, progress, onFix, onClose }: AuditDialogProps) {
  const fixCount = fixesOf(report).length;
  const issues = report.issues ?? [];
  return (
    <Modal
      onClose={onClose}
      title={
        <span className="flex items-center gap-2">
          <Sparkles className="size-4 text-primary" />
          AI 质检报告
          <span className="text-xs font-normal text-muted-foreground">
            {report.summary?.errors ?? 0} 阻断 · {report.summary?.warnings ?? 0} 建议
          </span>
        </span>
      }
    >
      <div className="space-y-3" data-testid="audit-dialog">
        {issues.length === 0 ? (
          <p className="text-sm text-emerald-700">全部通过，可以放心生产。</p>
        ) : (
          <ul className="space-y-1.5">
            {issues.map((issue, i) => (
              <li
                key={i}
                className={cn('flex items-start gap-2 text-sm', issue.level === 'error' ? 'text-red-700' : 'text-amber-700')}
              >
                <TriangleAlert className="mt-0.5 size-4 shrink-0" />
                <span>{issue.message}</span>
              </li>
            ))}
          </ul>
        )}
        {fixing && progress && (
          <div className="space-y-1.5 rounded-md border border-sky-200 bg-sky-50 px-3 py-2 text-xs text-sky-700" data-testid="fix-progress">
            <p className="flex items-center gap-1.5 font-medium">
              <Loader2 className="size-3.5 animate-spin" />
              正在处理 {progress.current}/{progress.total}
            </p>
            <p>{progress.label}</p>
            <div className="h-1 overflow-hidden rounded-full bg-sky-100">
              <div
                className="h-full rounded-full bg-sky-500 transition-[width]"
                style={{ width: `${progress.total ? (progress.current / progress.total) * 100 : 0}%` }}
              />
            </div>
          </div>
        )}
        <div className="flex justify-end gap-2 border-t pt-3">
          <Button size="sm" variant="outline" disabled={fixing} onClick={onClose}>
            关闭
          </Button>
          {fixCount > 0 && (
            <Button needsBackend size="sm" disabled={fixing} onClick={onFix}>
              {fixing ? <Loader2 className="animate-spin" /> : <WandSparkles />}
              一键优化（{fixCount} 项）
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}
