// Follows the back end's background image jobs and reports when running
// ones have ended, so hosts can reload what those jobs produced.

import { useCallback, useEffect, useRef } from 'react';
import { useLatest } from '@/hooks/useLatest';
import { localApi } from '@/lib/api';
import type { GenerationJob, GenerationJobList, GenerationJobScope } from '@/lib/types';

export function generationJobKey(job: Pick<GenerationJob, 'scope' | 'batchId' | 'refKey'>): string {
  return `${job.scope}:${job.batchId ?? ''}:${job.refKey}`;
}

const NO_JOBS: GenerationJob[] = [];

export interface UseGenerationJobsOptions {
  batchId?: string | null;
  enabled?: boolean;
  intervalMs?: number;
  /** Called when jobs seen running have ended, with those of them that failed (maybe none). */
  onSettled?: (failed: GenerationJob[]) => void;
}

export interface GenerationJobsState {
  jobs: GenerationJob[];
  runningKeys: (scope: GenerationJobScope) => Set<string>;
  failures: (scope: GenerationJobScope) => Map<string, string>;
}

export function useGenerationJobs({
  batchId,
  enabled = true,
  intervalMs = 4_000,
  onSettled,
}: UseGenerationJobsOptions = {}): GenerationJobsState {
  const settledRef = useRef(onSettled);
  settledRef.current = onSettled;
  const path = batchId ? `/generation-jobs?batchId=${encodeURIComponent(batchId)}` : '/generation-jobs';
  // A new batch, switch or interval starts a new loop; replies of the old one are dropped.
  const key = enabled ? `${path}|${intervalMs}` : null;
  const { data: jobs = NO_JOBS } = useLatest(
    key,
    async (signal) => {
      const reply = await localApi.get<GenerationJobList>(path, signal);
      return Array.isArray(reply?.jobs) ? reply.jobs : [];
    },
    { every: intervalMs },
  );

  // Running keys of the reply shown before, for the same key; the first reply only sets them.
  // A failed (or dropped) poll shows no new reply, so it changes nothing.
  const previous = useRef<{ key: string; running: Set<string> } | null>(null);
  useEffect(() => {
    if (key === null || jobs === NO_JOBS) return;
    const running = new Set(jobs.filter((j) => j.status === 'running').map(generationJobKey));
    const before = previous.current?.key === key ? previous.current.running : null;
    if (before && [...before].some((k) => !running.has(k))) {
      settledRef.current?.(jobs.filter((j) => j.status === 'failed' && before.has(generationJobKey(j))));
    }
    previous.current = { key, running };
  }, [key, jobs]);

  const runningKeys = useCallback(
    (scope: GenerationJobScope) =>
      new Set(jobs.filter((j) => j.scope === scope && j.status === 'running').map((j) => j.refKey)),
    [jobs],
  );
  const failures = useCallback(
    (scope: GenerationJobScope) =>
      new Map(jobs.filter((j) => j.scope === scope && j.status === 'failed').map((j) => [j.refKey, j.error ?? ''])),
    [jobs],
  );
  return { jobs, runningKeys, failures };
}
