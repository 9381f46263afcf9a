// Quality-check badge of a clip and the detail dialog of a list of checks.
// The records, tables and formatters live in lib/qc and are re-exported here.

import type { ReactNode } from 'react';
import { Modal } from '@/components/ui';
import type { Clip } from '@/lib/types';
import { cn } from '@/lib/utils';
import {
  QC_STATE_STYLES,
  TONE_CLASSES,
  formatQcMetric,
  formatQcTime,
  qcActionLabel,
  qcBlockingCount,
  qcMetricLabel,
  qcOutcomeStyle,
  qcSeverityLabel,
  qcSeverityTone,
  qcTiersText,
  qcViolations,
  type QcCheck,
  type QcEntry,
  type QcLesson,
  type QcState,
} from '@/lib/qc';

export * from '@/lib/qc';

/** The state a badge shows: the clip's own, else derived from its latest check. */
export function qcBadgeState(clip: Pick<Clip, 'qcState'>, entry: QcEntry): string {
  if (typeof clip.qcState === 'string' && clip.qcState !== '') return clip.qcState;
  return entry.latest.passed ? 'passed' : 'recorded';
}

export function qcBadgeLabel(state: string, entry: QcEntry, reworkRound: number): string {
  switch (state) {
    case 'passed':
      return '质检通过';
    case 'recorded':
      return `${qcViolations(entry.latest).length} 项记录`;
    case 'reworking':
      return `返工中·第 ${reworkRound} 轮`;
    default:
      return '需人工';
  }
}

export interface QcBadgeProps {
  clip: Clip;
  entry: QcEntry | null | undefined;
  onClick?: () => void;
}

export function QcBadge({ clip, entry, onClick }: QcBadgeProps) {
  if (!entry) return null;
  const state = qcBadgeState(clip, entry);
  const rounds = clip.reworkRound ?? 0;
  // An unknown state reads "需人工" and takes that state's look.
  const style = QC_STATE_STYLES[state as QcState] ?? QC_STATE_STYLES.needs_manual;
  const Icon = style.icon;
  return (
    <button
      type="button"
      data-testid="qc-badge"
      data-state={state}
      title={`点击查看质检详情（返工 ${rounds} 轮）`}
      onClick={onClick}
      className={cn(
        'inline-flex shrink-0 items-center gap-1 rounded-full border px-2 py-0.5 text-[11px] font-medium transition-opacity hover:opacity-80',
        TONE_CLASSES[style.tone],
      )}
    >
      <Icon className="size-3" />
      {qcBadgeLabel(state, entry, rounds)}
    </button>
  );
}

function Chip({ tone, className, children }: { tone: keyof typeof TONE_CLASSES; className?: string; children: ReactNode }) {
  return <span className={cn('inline-flex shrink-0 items-center rounded border px-1.5 py-px text-[11px] font-medium', TONE_CLASSES[tone], className)}>{children}</span>;
}

function Heading({ children }: { children: ReactNode }) {
  return <h3 className="mb-2 mt-4 text-xs font-semibold text-muted-foreground">{children}</h3>;
}

export interface QcPanelProps {
  title: string;
  history: QcCheck[];
  lessons: QcLesson[];
  onClose: () => void;
}

export function QcPanel({ title, history, lessons, onClose }: QcPanelProps) {
  const latest = history[history.length - 1];
  if (!latest) return null;
  const violations = qcViolations(latest);
  const metrics = Object.entries(latest.metrics ?? {});
  return (
    <Modal title={title} width="2xl" onClose={onClose}>
      <div data-testid="qc-panel">
        <div className={cn('rounded-lg border px-3 py-2', TONE_CLASSES[latest.passed ? 'emerald' : 'red'])}>
          <div className="text-sm font-semibold">
            {latest.passed
              ? '最近一次质检通过'
              : `最近一次质检未通过：${qcBlockingCount(latest)} 项阻断 / 共 ${violations.length} 项违规`}
          </div>
          <div className="mt-0.5 text-[11px] opacity-80">
            {formatQcTime(latest.checkedAt)} · {qcTiersText(latest, ' + ')}
          </div>
        </div>

        {violations.length > 0 && (
          <>
            <Heading>违规明细</Heading>
            <ul className="space-y-1.5">
              {violations.map((v, i) => (
                <li key={`${v.ruleId}-${i}`} className={cn('flex items-start gap-2 rounded-md border px-2.5 py-1.5 text-xs', TONE_CLASSES[qcSeverityTone(v.severity)])}>
                  <span className="shrink-0 rounded border border-current px-1 text-[10px] font-semibold">{qcSeverityLabel(v.severity)}</span>
                  <span className="min-w-0 flex-1 break-words">{v.message}</span>
                  <span className="shrink-0 text-[10px] opacity-70">{v.tier}</span>
                </li>
              ))}
            </ul>
          </>
        )}

        <Heading>指标实测</Heading>
        {metrics.length > 0 && (
          <div className="grid grid-cols-3 gap-2 lg:grid-cols-4">
            {metrics.map(([key, value]) => (
              <div key={key} className="rounded-md border bg-muted/40 px-2 py-1.5">
                <div className="truncate text-[11px] text-muted-foreground" title={key}>
                  {qcMetricLabel(key)}
                </div>
                <div className="text-sm font-medium tabular-nums">{formatQcMetric(value)}</div>
              </div>
            ))}
          </div>
        )}

        {lessons.length > 0 && (
          <>
            <Heading>返工经验</Heading>
            <ul className="space-y-1">
              {lessons.map((l) => {
                const outcome = qcOutcomeStyle(l.outcome);
                return (
                  <li key={l.id} className="flex items-center gap-2 text-xs">
                    <span className="min-w-0 flex-1">
                      第 {l.round} 轮 · {qcActionLabel(l.action)} · {qcMetricLabel(l.metric)}
                    </span>
                    <Chip tone={outcome.tone}>{outcome.label}</Chip>
                  </li>
                );
              })}
            </ul>
          </>
        )}

        {history.length > 1 && (
          <>
            <Heading>历史 {history.length} 次</Heading>
            <ul className="space-y-1" data-testid="qc-history">
              {[...history].reverse().map((c) => (
                <li key={c.id} className="flex items-center gap-2 text-xs">
                  <span className={cn('size-2 shrink-0 rounded-full', c.passed ? 'bg-emerald-500' : 'bg-red-500')} />
                  <span className="tabular-nums">{formatQcTime(c.checkedAt)}</span>
                  <span>{c.passed ? '通过' : `${qcViolations(c).length} 项违规`}</span>
                  <span className="text-muted-foreground">{qcTiersText(c, '+')}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
    </Modal>
  );
}
