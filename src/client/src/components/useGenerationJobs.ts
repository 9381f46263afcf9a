// Follows the back end's background image jobs and reports when running
// ones have ended, so hosts can reload what those jobs produced.

import { useCallback, useEffect, useRef, useState } from 'react';
import { localApi } from '@/lib/api';
import type { GenerationJob, GenerationJobList, GenerationJobScope } from '@/lib/types';

export function generationJobKey(job: Pick<GenerationJob, 'scope' | 'batchId' | 'refKey'>): string {
  return `${job.scope}:${job.batchId ?? ''}:${job.refKey}`;
}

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
  const [jobs, setJobs] = useState<GenerationJob[]>([]);
  const settledRef = useRef(onSettled);
  settledRef.current = onSettled;

  useEffect(() => {
    if (!enabled) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // Running keys of the previous successful reply; the first reply only sets it.
    let previous: Set<string> | null = null;
    const path = batchId ? `/generation-jobs?batchId=${encodeURIComponent(batchId)}` : '/generation-jobs';

    const poll = async () => {
      try {
        const reply = await localApi.get<GenerationJobList>(path);
        if (stopped) return;
        const list = Array.isArray(reply?.jobs) ? reply.jobs : [];
        setJobs(list);
        const running = new Set(list.filter((j) => j.status === 'running').map(generationJobKey));
        const before = previous;
        if (before && [...before].some((key) => !running.has(key))) {
          settledRef.current?.(list.filter((j) => j.status === 'failed' && before.has(generationJobKey(j))));
        }
        previous = running;
      } catch {
        // a failed poll changes nothing; the next one follows
      }
      // Interval runs from reply to request, so slow replies never pile up.
      if (!stopped) timer = setTimeout(() => void poll(), intervalMs);
    };
    void poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [batchId, enabled, intervalMs]);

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
