import fs from 'node:fs';
import type { AppContext } from '../context.js';
import { workspaceAbs } from '../paths.js';
import type { Clip } from '../types.js';
import { PRODUCED_FIELDS, saveClipProgress } from './store.js';

type Produced = Pick<Clip, (typeof PRODUCED_FIELDS)[number]>;

function producedOf(clip: Clip): Produced {
  const out: Record<string, unknown> = {};
  for (const k of PRODUCED_FIELDS) out[k] = clip[k];
  return out as Produced;
}

/**
 * The files a production step writes for one clip, until a stored record points to them.
 * When the step fails (a full disk, a cancel, the clip re-planned meanwhile) they are
 * removed and the clip's produced fields go back to what was last stored: no record points
 * to a missing file, and no file is left that no record points to.
 */
export class ClipOutputs {
  private unrecorded: string[] = [];
  private stored: Produced;

  constructor(
    private readonly ctx: AppContext,
    readonly batchId: string,
    readonly clip: Clip,
  ) {
    this.stored = producedOf(clip);
  }

  /** Registers a workspace file the step writes (before writing it, so a cut-off one goes too). */
  add(rel: string): string {
    if (rel) this.unrecorded.push(rel);
    return rel;
  }

  /** Stores the clip's produced fields; the files added so far are recorded from here on. */
  store(): void {
    if (!saveClipProgress(this.ctx, this.batchId, this.clip)) throw new Error('镜头已被重新规划或删除');
    this.unrecorded = [];
    this.stored = producedOf(this.clip);
    this.ctx.emit('clip:updated', { batchId: this.batchId, jobId: this.clip.jobId, clipId: this.clip.id, status: this.clip.status });
  }

  discard(): void {
    for (const rel of this.unrecorded) fs.rmSync(workspaceAbs(this.ctx.config, rel), { force: true });
    this.unrecorded = [];
    Object.assign(this.clip, this.stored);
  }
}

/** Runs one production step of `clip`; a failed step leaves neither new files nor changed fields. */
export async function withClipOutputs(
  ctx: AppContext,
  batchId: string,
  clip: Clip,
  step: (out: ClipOutputs) => Promise<void>,
): Promise<void> {
  const out = new ClipOutputs(ctx, batchId, clip);
  try {
    await step(out);
  } catch (e) {
    out.discard();
    throw e;
  }
}
