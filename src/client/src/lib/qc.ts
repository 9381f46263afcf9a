// The back end's quality-check report of a batch, as the page reads it:
// records, labels and colours, the metric table, the index by clip and by
// episode, and the two formatters shared by the storyboard and the review page.

import type { LucideIcon } from 'lucide-react';
import { BadgeCheck, RotateCcw, ShieldAlert, TriangleAlert } from 'lucide-react';

export type QcScope = 'clip' | 'job';
export type QcTier = 'L1' | 'L2';
export type QcState = 'passed' | 'recorded' | 'reworking' | 'needs_manual';
export type QcSeverity = 'high' | 'medium' | 'low';
export type QcAction = 'accept' | 'regenerate_clip' | 'regenerate_image' | 'escalate';
export type QcOutcome = 'fixed' | 'persisted' | 'pending';

export interface QcViolation {
  ruleId: string;
  severity: QcSeverity | (string & {});
  blocking: boolean;
  message: string;
  tier: QcTier | (string & {});
}

export interface QcCheck {
  id: string;
  scope: QcScope | (string & {});
  clipId?: string | null;
  jobId?: string | null;
  passed: boolean;
  violations?: QcViolation[] | null;
  metrics?: Record<string, unknown> | null;
  tiers?: string[] | null;
  checkedAt: string;
}

export interface QcLesson {
  id: string;
  scope: QcScope | (string & {});
  clipId?: string | null;
  jobId?: string | null;
  round: number;
  action: QcAction | (string & {});
  metric: string;
  outcome: QcOutcome | (string & {});
}

/** Reply of GET /batches/{id}/qc; `history` is oldest first. */
export interface QcReport {
  history?: QcCheck[] | null;
  lessons?: QcLesson[] | null;
}

export interface QcEntry {
  latest: QcCheck;
  history: QcCheck[];
  lessons: QcLesson[];
}

export interface QcIndex {
  byClip: Map<string, QcEntry>;
  byJob: Map<string, QcCheck[]>;
}

export type Tone = 'emerald' | 'amber' | 'sky' | 'red' | 'neutral';

/** Status colour families: border 200, background 50, text 700, with their dark counterparts. */
export const TONE_CLASSES: Readonly<Record<Tone, string>> = {
  emerald: 'border-emerald-200 bg-emerald-50 text-emerald-700 dark:border-emerald-900/60 dark:bg-emerald-950/40 dark:text-emerald-300',
  amber: 'border-amber-200 bg-amber-50 text-amber-700 dark:border-amber-900/60 dark:bg-amber-950/40 dark:text-amber-300',
  sky: 'border-sky-200 bg-sky-50 text-sky-700 dark:border-sky-900/60 dark:bg-sky-950/40 dark:text-sky-300',
  red: 'border-red-200 bg-red-50 text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300',
  neutral: 'border-border bg-muted text-muted-foreground',
};

export const QC_STATE_STYLES: Readonly<Record<QcState, { tone: Tone; icon: LucideIcon }>> = {
  passed: { tone: 'emerald', icon: BadgeCheck },
  recorded: { tone: 'amber', icon: TriangleAlert },
  reworking: { tone: 'sky', icon: RotateCcw },
  needs_manual: { tone: 'red', icon: ShieldAlert },
};

export const QC_SEVERITY_LABELS: Readonly<Record<QcSeverity, string>> = {
  high: '阻断',
  medium: '中',
  low: '低',
};

export const QC_SEVERITY_STYLES: Readonly<Record<QcSeverity, Tone>> = {
  high: 'red',
  medium: 'amber',
  low: 'neutral',
};

export const QC_ACTION_LABELS: Readonly<Record<QcAction, string>> = {
  accept: '接受现状',
  regenerate_clip: '重出片段',
  regenerate_image: '重出关键帧',
  escalate: '升级人工',
};

export const QC_OUTCOME_LABELS: Readonly<Record<QcOutcome, { label: string; tone: Tone }>> = {
  fixed: { label: '已修复', tone: 'emerald' },
  persisted: { label: '未修好', tone: 'red' },
  pending: { label: '待复核', tone: 'sky' },
};

export interface QcMetricInfo {
  key: string;
  tier: QcTier;
  unit: string;
  label: string;
}

/** What the back end measures, in display order. */
export const QC_METRICS: readonly QcMetricInfo[] = [
  { key: 'durationMs', tier: 'L1', unit: 'ms', label: '时长' },
  { key: 'width', tier: 'L1', unit: 'px', label: '宽' },
  { key: 'height', tier: 'L1', unit: 'px', label: '高' },
  { key: 'fps', tier: 'L1', unit: 'fps', label: '帧率' },
  { key: 'blackRatio', tier: 'L1', unit: 'ratio', label: '黑帧占比' },
  { key: 'freezeRatio', tier: 'L1', unit: 'ratio', label: '冻结帧占比' },
  { key: 'sceneCutRate', tier: 'L1', unit: 'cuts/s', label: '切镜密度' },
  { key: 'silenceRatio', tier: 'L1', unit: 'ratio', label: '静音占比' },
  { key: 'meanVolumeDb', tier: 'L1', unit: 'dB', label: '平均音量' },
  { key: 'hasAudio', tier: 'L1', unit: 'bool', label: '含音轨' },
  { key: 'junctionDiff', tier: 'L1', unit: 'gray', label: '接缝灰阶差' },
  { key: 'faceCollapse', tier: 'L2', unit: 'score', label: '人脸崩坏置信度' },
  { key: 'handDeformity', tier: 'L2', unit: 'score', label: '手部畸形置信度' },
  { key: 'limbDeformity', tier: 'L2', unit: 'score', label: '肢体畸形置信度' },
  { key: 'watermark', tier: 'L2', unit: 'score', label: '水印置信度' },
  { key: 'otherIssue', tier: 'L2', unit: 'score', label: '其他画面问题置信度' },
];

const has = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export function qcMetricLabel(key: string): string {
  return QC_METRICS.find((m) => m.key === key)?.label ?? key;
}

export function qcSeverityLabel(severity: string): string {
  return has(QC_SEVERITY_LABELS, severity) ? QC_SEVERITY_LABELS[severity as QcSeverity] : severity;
}

export function qcSeverityTone(severity: string): Tone {
  return has(QC_SEVERITY_STYLES, severity) ? QC_SEVERITY_STYLES[severity as QcSeverity] : 'neutral';
}

export function qcActionLabel(action: string): string {
  return has(QC_ACTION_LABELS, action) ? QC_ACTION_LABELS[action as QcAction] : action;
}

export function qcOutcomeStyle(outcome: string): { label: string; tone: Tone } {
  return has(QC_OUTCOME_LABELS, outcome) ? QC_OUTCOME_LABELS[outcome as QcOutcome] : { label: outcome, tone: 'neutral' };
}

export const qcViolations = (check: QcCheck): QcViolation[] => check.violations ?? [];
export const qcBlockingCount = (check: QcCheck): number => qcViolations(check).filter((v) => v.blocking).length;
export const qcTiersText = (check: QcCheck, joiner: string): string => (check.tiers ?? []).join(joiner);

/** Sorts a report by clip (with its lessons) and by episode. */
export function indexQcReport(report: QcReport | null | undefined): QcIndex {
  const byClip = new Map<string, QcEntry>();
  const byJob = new Map<string, QcCheck[]>();
  if (!report) return { byClip, byJob };
  for (const check of report.history ?? []) {
    if (check.scope === 'clip' && check.clipId) {
      const entry = byClip.get(check.clipId);
      if (entry) {
        entry.history.push(check);
        entry.latest = check;
      } else {
        byClip.set(check.clipId, { latest: check, history: [check], lessons: [] });
      }
    } else if (check.scope === 'job' && check.jobId) {
      const list = byJob.get(check.jobId);
      if (list) list.push(check);
      else byJob.set(check.jobId, [check]);
    }
  }
  for (const lesson of report.lessons ?? []) {
    if (!lesson.clipId) continue;
    byClip.get(lesson.clipId)?.lessons.push(lesson);
  }
  return { byClip, byJob };
}

/**
 * Rounds half away from zero at `digits` decimals. The exact decimal
 * expansion of the double decides, so 0.0005 (stored a hair above) rounds up
 * and 1.005 (stored a hair below) rounds down.
 */
function roundAway(value: number, digits: number): string {
  const negative = value < 0 || Object.is(value, -0);
  // toFixed(20) is exact enough for magnitudes below 1e21 to decide the tie.
  const exact = Math.abs(value).toFixed(20);
  const [intPart, frac = ''] = exact.split('.');
  const kept = intPart + frac.slice(0, digits);
  const roundUp = frac.charCodeAt(digits) >= 53; // '5'
  let digitsText = roundUp ? (BigInt(kept) + 1n).toString() : BigInt(kept).toString();
  digitsText = digitsText.padStart(digits + 1, '0');
  const whole = digitsText.slice(0, digitsText.length - digits);
  const fraction = digitsText.slice(digitsText.length - digits);
  return `${negative ? '-' : ''}${whole}${digits > 0 ? `.${fraction}` : ''}`;
}

/** A metric value for display; a non-number (a boolean for `hasAudio`, say) shows as text. */
export function formatQcMetric(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'boolean') return value ? '是' : '否';
  if (typeof value !== 'number') return String(value);
  if (!Number.isFinite(value)) return String(value);
  if (Number.isInteger(value)) return String(value);
  if (Math.abs(value) >= 100) return roundAway(value, 1);
  return roundAway(value, 3).replace(/0+$/, '').replace(/\.$/, '');
}

const two = (n: number) => String(n).padStart(2, '0');

/** "MM/DD HH:mm:ss" in local time; an unreadable time shows as given. */
export function formatQcTime(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso ?? '';
  return `${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}
