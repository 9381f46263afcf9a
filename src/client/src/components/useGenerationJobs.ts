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
  const { data: jobs = NO_JOBS, reload } = useLatest(
    key,
    async (signal) => {
      const reply = await localApi.get<GenerationJobList>(path, signal);
      return Array.isArray(reply?.jobs) ? reply.jobs : [];
    },
    { auto: false },
  );

  useEffect(() => {
    if (key === null) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // Running keys of the previous shown reply of this loop; the first reply only sets them.
    let previous: Set<string> | null = null;
    const poll = async () => {
      // A failed (or dropped) poll changes nothing; the next one follows.
      const list = await reload();
      if (stopped) return;
      if (list) {
        const running = new Set(list.filter((j) => j.status === 'running').map(generationJobKey));
        const before = previous;
        if (before && [...before].some((k) => !running.has(k))) {
          settledRef.current?.(list.filter((j) => j.status === 'failed' && before.has(generationJobKey(j))));
        }
        previous = running;
      }
      // Interval runs from reply to request, so slow replies never pile up.
      timer = setTimeout(() => void poll(), intervalMs);
    };
    void poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [key, intervalMs, reload]);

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
