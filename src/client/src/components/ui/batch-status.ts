import { BATCH_STATUS_LABELS } from '@/lib/labels';
import type { BatchStatus } from '@/lib/types';

export interface BatchStatusStyle {
  label: string;
  className: string;
}

const NEUTRAL = 'border-border bg-muted text-muted-foreground';
const SKY = 'border-sky-200 bg-sky-50 text-sky-700';
const AMBER = 'border-amber-200 bg-amber-50 text-amber-700';
const EMERALD = 'border-emerald-200 bg-emerald-50 text-emerald-700';
const RED = 'border-red-200 bg-red-50 text-red-700';

const CLASSES: Record<BatchStatus, string> = {
  draft: NEUTRAL,
  pending: NEUTRAL,
  planning: SKY,
  ready: AMBER,
  running: SKY,
  succeeded: EMERALD,
  partial: AMBER,
  paused: NEUTRAL,
  failed: RED,
  cancelled: NEUTRAL,
};

/** Label and badge classes per status; the order is the task list's filter order. */
export const BATCH_STATUS: Readonly<Record<BatchStatus, BatchStatusStyle>> = Object.fromEntries(
  (Object.keys(BATCH_STATUS_LABELS) as BatchStatus[]).map((s) => [
    s,
    { label: BATCH_STATUS_LABELS[s], className: CLASSES[s] },
  ]),
) as Record<BatchStatus, BatchStatusStyle>;

export function batchStatusStyle(status: string): BatchStatusStyle {
  return Object.prototype.hasOwnProperty.call(BATCH_STATUS, status)
    ? BATCH_STATUS[status as BatchStatus]
    : { label: status, className: NEUTRAL };
}

/** Colour class of a progress bar for a task in this status. */
export function batchStatusBarClass(status: string): string {
  switch (status) {
    case 'failed':
      return 'bg-red-500';
    case 'succeeded':
      return 'bg-emerald-500';
    case 'partial':
      return 'bg-amber-500';
    case 'cancelled':
    case 'paused':
    case 'draft':
      return 'bg-muted-foreground/40';
    default:
      return 'bg-primary';
  }
}
