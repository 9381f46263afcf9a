// The AI audit of a task's preparation and the run of the fixes it proposes.

import { useState } from 'react';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import type { Batch } from '@/lib/types';
import type { FixProgress } from './AuditDialog';
import { fixLabel, fixesOf, type AuditReport } from './prepRules';

const enc = encodeURIComponent;

export interface AuditRunDeps {
  batchId: string;
  /** Card names for the fix labels. */
  cards: { id: string; name: string }[];
  /** Takes every reply that carries the task. */
  acceptBatch: (batch: Batch | null | undefined) => void;
  reloadLibrary: () => Promise<unknown>;
  setError: (text: string | null) => void;
}

export function useAuditRun({ batchId, cards, acceptBatch, reloadLibrary, setError }: AuditRunDeps) {
  const [report, setReport] = useState<AuditReport | null>(null);
  const [auditLoading, setAuditLoading] = useState(false);
  const [fixing, setFixing] = useState(false);
  const [fixProgress, setFixProgress] = useState<FixProgress | null>(null);

  const audit = async () => {
    setAuditLoading(true);
    try {
      setReport(await localApi.get<AuditReport>(`/batches/${enc(batchId)}/audit`));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setAuditLoading(false);
    }
  };

  /** Runs the fixes in order; the first failure ends the run, the report is asked for again after the last. */
  const runFixes = async () => {
    const fixes = fixesOf(report);
    if (fixes.length === 0) return;
    setFixing(true);
    setError(null);
    setFixProgress({ current: 1, total: fixes.length, label: '准备中…' });
    let taskId = batchId;
    try {
      for (let i = 0; i < fixes.length; i++) {
        const fix = fixes[i];
        setFixProgress({ current: i + 1, total: fixes.length, label: fixLabel(fix, cards) });
        if (fix.action === 'regen_cast_ref') {
          const next = await localApi.post<Batch>(`/batches/${enc(taskId)}/cast-refs/${enc(String(fix.cardId))}`, {});
          acceptBatch(next);
          taskId = next?.id ?? taskId;
        } else if (fix.action === 'gen_asset') {
          const reply = await localApi.post<{ batch: Batch }>(
            `/batches/${enc(taskId)}/asset-plan/gen/${enc(String(fix.needName))}`,
            { kind: fix.kind },
          );
          acceptBatch(reply?.batch);
          taskId = reply?.batch?.id ?? taskId;
          await reloadLibrary();
        }
      }
      setReport(await localApi.get<AuditReport>(`/batches/${enc(taskId)}/audit`));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setFixing(false);
      setFixProgress(null);
    }
  };

  return { report, auditLoading, fixing, fixProgress, audit, runFixes, closeReport: () => setReport(null) };
}
