// The clip's status, latest quality check, redo actions, text and prompt.

import { useState, type ReactNode } from 'react';
import { Clapperboard, Image as ImageIcon, Loader2, Mic, RotateCcw } from 'lucide-react';
import { Button } from '@/components/ui';
import {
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
  type QcEntry,
} from '@/lib/qc';
import { CLIP_STATUS_REVIEW_LABELS, labelOf } from '@/lib/labels';
import type { Clip } from '@/lib/types';
import { cn } from '@/lib/utils';
import { redoOffers, twoDigits, type RedoKind } from './review';

export interface ClipSidePanelProps {
  clip?: Clip;
  index: number;
  total: number;
  entry?: QcEntry;
  ttsEnabled: boolean;
  busy: RedoKind | null;
  onRegenerate: (kind: RedoKind) => void;
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-2">
      <h2 className="text-xs font-semibold text-muted-foreground">{title}</h2>
      {children}
    </section>
  );
}

const REDO_BUTTONS: readonly { kind: RedoKind; label: string; icon: ReactNode; variant: 'outline' | 'default' }[] = [
  { kind: 'image', label: '重出关键帧', icon: <ImageIcon />, variant: 'outline' },
  { kind: 'video', label: '重出视频', icon: <Clapperboard />, variant: 'default' },
  { kind: 'voice', label: '重出声音', icon: <Mic />, variant: 'outline' },
];

export function ClipSidePanel({ clip, index, total, entry, ttsEnabled, busy, onRegenerate }: ClipSidePanelProps) {
  const [metricsOpen, setMetricsOpen] = useState(false);
  if (!clip) return <aside className="w-[340px] shrink-0 border-l" data-testid="side-panel" />;
  const offers = redoOffers(clip, ttsEnabled);
  const latest = entry?.latest;
  const mode = clip.visualMode === 'image_motion' ? '本地运镜' : clip.visualMode;

  return (
    <aside className="w-[340px] shrink-0 space-y-5 overflow-y-auto border-l p-4" data-testid="side-panel">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <div className="text-base font-semibold">
            片段 {twoDigits(index + 1)} <span className="font-normal opacity-60">/ {total}</span>
          </div>
          <div className="mt-0.5 text-xs text-muted-foreground" data-testid="side-status">
            {labelOf(CLIP_STATUS_REVIEW_LABELS, clip.status)} · {((clip.durationMs ?? 0) / 1000).toFixed(1)}s · {mode}
            {(clip.costCNY ?? 0) > 0 && ` · ¥${(clip.costCNY as number).toFixed(2)}`}
          </div>
        </div>
        {clip.status === 'failed' && <span className={cn('rounded border px-1.5 text-[11px] font-medium', TONE_CLASSES.red)}>失败</span>}
      </div>

      <Section title="质检">
        {latest ? (
          <div className="space-y-2" data-testid="side-qc">
            <div className={cn('rounded-md border px-3 py-2 text-xs', TONE_CLASSES[latest.passed ? 'emerald' : 'red'])}>
              <div className="font-semibold">
                {latest.passed ? '最近一次质检通过' : `未通过：${qcBlockingCount(latest)} 项阻断 / 共 ${qcViolations(latest).length} 项违规`}
              </div>
              <div className="mt-0.5 text-[11px] opacity-80">
                {formatQcTime(latest.checkedAt)} · {qcTiersText(latest, ' + ')}
              </div>
            </div>
            {qcViolations(latest).map((v, i) => (
              <div key={`${v.ruleId}-${i}`} className={cn('flex items-start gap-2 rounded-md border px-2 py-1 text-xs', TONE_CLASSES[qcSeverityTone(v.severity)])}>
                <span className="shrink-0 rounded border border-current px-1 text-[10px] font-semibold">{qcSeverityLabel(v.severity)}</span>
                <span className="min-w-0 break-words">{v.message}</span>
              </div>
            ))}
            <button type="button" className="text-xs text-muted-foreground hover:text-foreground" onClick={() => setMetricsOpen((o) => !o)}>
              指标实测 ›
            </button>
            {metricsOpen && (
              <div className="grid grid-cols-2 gap-x-3 gap-y-1 text-xs" data-testid="side-metrics">
                {Object.entries(latest.metrics ?? {}).map(([key, value]) => (
                  <div key={key} className="flex justify-between gap-2">
                    <span className="truncate text-muted-foreground">{qcMetricLabel(key)}</span>
                    <span className="tabular-nums">{formatQcMetric(value)}</span>
                  </div>
                ))}
              </div>
            )}
            {entry.lessons.length > 0 && (
              <div className="space-y-1">
                <div className="text-xs font-medium">返工经验</div>
                {entry.lessons.map((l) => {
                  const outcome = qcOutcomeStyle(l.outcome);
                  return (
                    <div key={l.id} className="flex items-center gap-2 text-xs">
                      <span className="flex-1">
                        第{l.round}轮 · {qcActionLabel(l.action)}
                      </span>
                      <span className={cn('rounded border px-1.5 text-[10px]', TONE_CLASSES[outcome.tone])}>{outcome.label}</span>
                    </div>
                  );
                })}
              </div>
            )}
          </div>
        ) : (
          <p className="text-xs text-muted-foreground">这一镜尚未质检（出片完成后自动质检）。</p>
        )}
      </Section>

      <Section title="独立重做">
        <div className="space-y-2.5">
          {REDO_BUTTONS.map((b) => {
            const offer = offers[b.kind];
            return (
              <div key={b.kind}>
                <Button
                  needsBackend
                  variant={b.variant}
                  className="w-full"
                  title={offer.title}
                  disabled={offer.disabled || busy !== null}
                  onClick={() => onRegenerate(b.kind)}
                >
                  {busy === b.kind ? <Loader2 className="animate-spin" /> : b.icon}
                  {b.label}
                </Button>
                {(offer.reason ?? offer.note) && <p className="mt-1 text-[11px] text-muted-foreground">{offer.reason ?? offer.note}</p>}
              </div>
            );
          })}
          {clip.status === 'failed' && clip.error?.message && (
            <div className={cn('rounded-md border px-2.5 py-1.5 text-xs', TONE_CLASSES.red)}>{clip.error.message}</div>
          )}
        </div>
      </Section>

      <Section title="台词">
        <p className="whitespace-pre-wrap text-sm">{clip.text || '（空镜，无台词）'}</p>
      </Section>
      <Section title="关键帧提示词">
        <div className="max-h-32 overflow-y-auto rounded-md border bg-muted/40 px-2.5 py-1.5 text-xs text-muted-foreground">{clip.imagePrompt || '—'}</div>
      </Section>
      <p className="flex items-start gap-1.5 text-[11px] text-muted-foreground">
        <RotateCcw className="mt-0.5 size-3 shrink-0" />
        要改文案/运镜/提示词请回「分镜·出片」—— 那里改内容，这里只判好坏与返工。
      </p>
    </aside>
  );
}
