import type { AppContext } from '../context.js';
import { getAsset, listAssets } from '../assets/service.js';
import { createBatch, getBatch, planBatch } from '../batches/service.js';
import { listCards } from '../cards/service.js';
import { estimateCost, type CostInput } from '../cost.js';
import { renderKeyframePng } from '../media/render.js';
import { allRecipes } from '../settings/recipes.js';
import { listVoiceSources } from '../voices/service.js';
import { LIBRARY_ASSET_TYPES, type Asset, type BatchDefaults, type CharacterCard, type CostEstimate } from '../types.js';

// What the directors may do to the rest of the back end, in one narrow interface: the
// directors stay readable and every write goes through the services' own checks.

export interface BatchSummary {
  id: string;
  name: string;
  status: string;
  totalClips: number;
  succeededClips: number;
  jobs: { title: string; status: string; clips: number }[];
}

export interface AgentServices {
  estimate(input: CostInput): CostEstimate;
  recipes(): { id: string; name: string; description: string }[];
  characters(): CharacterCard[];
  voices(): { id: string; name: string }[];
  assetCounts(): Record<string, number>;
  asset(id: string): Asset | null;
  createBatch(input: { name: string; topic: string; scriptText: string; defaults: Partial<BatchDefaults> }): { id: string; name: string; status: string };
  /** Submits a batch for planning; the reply shows it planning. */
  submitBatch(id: string): { id: string; name: string; status: string };
  batch(id: string): BatchSummary | null;
  /** Renders a picture for a prompt and returns its workspace path. */
  renderImage(text: string, relPath: string, size: { width: number; height: number }): Promise<string>;
}

export function createAgentServices(ctx: AppContext): AgentServices {
  return {
    estimate: (input) => estimateCost(input),
    recipes: () => allRecipes(ctx).map((r) => ({ id: r.id, name: r.name, description: r.description })),
    characters: () => listCards(ctx),
    voices: () => listVoiceSources(ctx).map((v) => ({ id: v.id, name: v.name })),
    assetCounts: () => {
      const counts: Record<string, number> = {};
      for (const type of LIBRARY_ASSET_TYPES) counts[type] = listAssets(ctx, type, 1).total;
      return counts;
    },
    asset: (id) => getAsset(ctx, id),
    createBatch: (input) => createBatch(ctx, input),
    submitBatch: (id) => planBatch(ctx, id),
    batch: (id) => {
      const b = getBatch(ctx, id);
      if (!b) return null;
      const jobs = b.jobs ?? [];
      return {
        id: b.id,
        name: b.name,
        status: b.status,
        totalClips: b.stats?.totalClips ?? 0,
        succeededClips: b.stats?.succeededClips ?? 0,
        jobs: jobs.map((j) => ({ title: j.title || j.topic, status: j.status, clips: j.clips.length })),
      };
    },
    renderImage: (text, relPath, size) => renderKeyframePng(ctx, text, relPath, size),
  };
}
