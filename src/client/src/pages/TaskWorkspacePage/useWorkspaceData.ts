// Everything the storyboard workspace shows of one task, kept current: the task
// with its quality report (events, polling while an episode runs or plans), the
// recipes of the settings, the voices, and the thumbnails and card voices of what
// the plan binds.

import { useEffect, useMemo, useRef } from 'react';
import { useLatest } from '@/hooks/useLatest';
import { localApi } from '@/lib/api';
import type { QcReport } from '@/lib/qc';
import type { AppSettings, AssetList, AssetPlan, Batch, CharacterCard, VoiceSource } from '@/lib/types';
import { wsOn } from '@/lib/ws';
import { boundIds, buildAssetMaps, mergeRecipes, needsPolling } from './workspace';

const POLL_MS = 2_500;
// A planning batch without episodes settles (or is paused) with a batch event only.
const RELOAD_EVENTS = ['batch:updated', 'job:updated', 'clip:updated'] as const;
const enc = encodeURIComponent;

type AssetMaps = ReturnType<typeof buildAssetMaps>;
const NO_MAPS: AssetMaps = { assetMap: {}, cardVoices: {} };

/** Thumbnails and card voices of what the plan binds; any failure gives empty maps. */
async function loadAssetMaps(plan: AssetPlan | null, signal: AbortSignal): Promise<AssetMaps> {
  if (!plan) return NO_MAPS;
  const ids = boundIds(plan);
  if (ids.assetIds.size === 0 && ids.cardIds.size === 0) return NO_MAPS;
  try {
    const [assets, cards] = await Promise.all([
      ids.assetIds.size > 0 ? localApi.get<AssetList>('/assets?pageSize=200', signal) : Promise.resolve(null),
      ids.cardIds.size > 0 ? localApi.get<CharacterCard[]>('/character-cards', signal) : Promise.resolve(null),
    ]);
    return buildAssetMaps(assets?.items ?? [], Array.isArray(cards) ? cards : [], ids);
  } catch {
    return NO_MAPS;
  }
}

export interface WorkspaceLoad {
  batch: Batch;
  report: QcReport | null;
}

export function useWorkspaceData(id: string) {
  // The batch and its quality report, loaded together; a failure of either fails the load.
  const loaded = useLatest<WorkspaceLoad>(id, async (signal, key) => {
    const [batch, report] = await Promise.all([
      localApi.get<Batch>(`/batches/${enc(key)}`, signal),
      localApi.get<QcReport>(`/batches/${enc(key)}/qc`, signal),
    ]);
    return { batch, report: report ?? null };
  });
  const batch = loaded.data?.batch ?? null;
  const { reloadSoon } = loaded;

  const settings = useLatest('settings', (signal) => localApi.get<AppSettings>('/settings', signal));
  const settingsRecipes = settings.data ? (Array.isArray(settings.data.recipes) ? settings.data.recipes : []) : undefined;
  const recipes = useMemo(() => mergeRecipes(settingsRecipes), [settingsRecipes]);
  const voices = useLatest('voice-sources', (signal) => localApi.get<VoiceSource[]>('/voice-sources', signal));
  const voiceSources = useMemo(() => (Array.isArray(voices.data) ? voices.data : []), [voices.data]);

  useEffect(() => {
    const offs = RELOAD_EVENTS.map((event) => wsOn(event, reloadSoon));
    return () => offs.forEach((off) => off());
  }, [reloadSoon]);

  const polling = needsPolling(batch);
  useEffect(() => {
    if (!polling) return;
    const timer = setInterval(reloadSoon, POLL_MS);
    return () => clearInterval(timer);
  }, [polling, reloadSoon]);

  // Thumbnails of the bound assets and cards, after every load that brings the plan.
  const plan = batch?.assetPlan ?? null;
  const planRef = useRef(plan);
  planRef.current = plan;
  const maps = useLatest(id, (signal) => loadAssetMaps(planRef.current, signal), { auto: false });
  const reloadMaps = maps.reloadSoon;
  useEffect(() => {
    if (plan) reloadMaps();
  }, [plan, reloadMaps]);
  const shownMaps = plan ? (maps.data ?? NO_MAPS) : NO_MAPS;

  return {
    /** The last good load (task and report) and the last failure since. */
    loaded,
    batch,
    report: loaded.data?.report ?? null,
    recipes,
    voiceSources,
    assetMap: shownMaps.assetMap,
    cardVoices: shownMaps.cardVoices,
  };
}
