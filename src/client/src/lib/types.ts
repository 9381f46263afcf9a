// Records of the back end's JSON API that more than one page uses.
// Optional fields may be absent or null; read absent lists as empty,
// absent text as "" and absent numbers as 0.

/** Reply envelope of every JSON endpoint; code 0 = success. */
export interface ApiEnvelope<T = unknown> {
  code: number;
  message: string;
  data: T;
}

/** Per-launch credentials handed over by the shell. */
export interface LocalCreds {
  token: string;
  mediaKey: string;
}

/** A file in the back end's workspace; a missing or empty path = not produced yet. */
export interface FileRef {
  path: string;
}

export type BatchStatus =
  | 'draft'
  | 'pending'
  | 'planning'
  | 'ready'
  | 'running'
  | 'succeeded'
  | 'partial'
  | 'paused'
  | 'failed'
  | 'cancelled';

export type JobStatus = 'pending' | 'planning' | 'ready' | 'running' | 'succeeded' | 'failed' | 'cancelled';

export type ClipStatus = 'pending' | 'image_pending' | 'image_ready' | 'motion_pending' | 'ready' | 'failed';

export type ClipBeat = 'hook' | 'conflict' | 'reversal' | 'climax' | 'ending';

export type VisualMode = 'image_motion' | 'i2v' | 't2v';

export type CameraMove =
  | 'static'
  | 'push_in'
  | 'pull_out'
  | 'pan_left'
  | 'pan_right'
  | 'tilt_up'
  | 'tilt_down'
  | 'parallax'
  | 'shake';

/** Library categories, in display order. */
export type LibraryAssetType = 'character' | 'outfit' | 'scene' | 'prop' | 'style';
/** Upload-only types besides the library categories. */
export type AssetType = LibraryAssetType | 'video' | 'bgm';

export type AspectRatio = '9:16' | '16:9' | '1:1' | '4:3';

export interface LipSyncAudio {
  path: string;
  name: string;
  sizeBytes: number;
  mimeType: string;
}

export interface CastRef {
  cardId: string;
  path: string;
}

export interface BatchDefaults {
  /** "short_drama" or anything else (single-topic explainer). */
  mode: string;
  recipeId?: string | null;
  style: string;
  visualMode: VisualMode;
  resolution: { width: number; height: number };
  /** "9:16" when absent. */
  aspectRatio?: AspectRatio | (string & {}) | null;
  enableTts: boolean;
  lipSyncAudio?: LipSyncAudio | null;
  castRefs?: CastRef[] | null;
}

export interface BatchStats {
  totalClips?: number;
  succeededClips?: number;
  actualDurationMs?: number;
  /** Yuan; shown only when above 0. */
  estimatedCost?: number;
  /** Number of episodes. */
  totalJobs?: number;
}

export interface AssetNeed {
  name: string;
  desc: string;
  /** 0-based clip indexes; shown 1-based. */
  shots: number[];
}

export interface AssetPlan {
  needs: Partial<Record<LibraryAssetType, AssetNeed[]>>;
  /** Character need name → character card id ("" or absent = unbound). */
  cast?: Record<string, string> | null;
  /** Other need name → asset ids (first = main reference); [] = touched but unbound. */
  bound?: Record<string, string[]> | null;
  skipped?: boolean | null;
}

export interface Batch {
  id: string;
  name: string;
  status: BatchStatus | (string & {});
  createdAt: string;
  finishedAt?: string | null;
  error?: { message: string } | null;
  defaults: BatchDefaults;
  stats?: BatchStats | null;
  assetPlan?: AssetPlan | null;
  /** Present in replies that carry one task; not relied on in lists. */
  jobs?: Job[] | null;
}

/** What a list reads of a task's asset plan: its needs' names and what is bound to them. */
export type AssetPlanBinding = Pick<AssetPlan, 'cast' | 'bound'> & {
  needs?: Partial<Record<LibraryAssetType, Pick<AssetNeed, 'name'>[]>> | null;
};

/**
 * A task as the task lists read it (GET `/batches?view=card`): what its card, the search,
 * the count and the filters show. A whole `Batch` is one too: a back end that does not
 * know the card form answers whole tasks.
 */
export interface TaskListEntry extends Pick<Batch, 'id' | 'name' | 'status' | 'createdAt' | 'finishedAt' | 'error' | 'stats'> {
  defaults?: Partial<Pick<BatchDefaults, 'resolution' | 'aspectRatio'>> | null;
  assetPlan?: AssetPlanBinding | null;
}

export interface Job {
  id: string;
  status: JobStatus | (string & {});
  title: string;
  topic: string;
  episodeIndex?: number | null;
  error?: { message?: string; code?: string } | null;
  clips?: Clip[] | null;
}

/** Free-form clip fields; an update sets the keys it carries and keeps the others. */
export interface ClipData {
  motionScript?: string;
  entryState?: string;
  exitState?: string;
  /** "asset:" + library file path when the keyframe came from the library. */
  keyframeSource?: string;
  /** Need names, or the JSON text of such a list; empty = all needs. */
  assetNeeds?: string[] | string;
  speaker?: string;
  /** "" = follow the character, "__native__" = the video model's voice, else a VoiceSource id. */
  voiceSource?: string;
  chainStale?: boolean;
  [recipeField: string]: unknown;
}

export interface Clip {
  id: string;
  jobId: string;
  /** 0-based; shown 1-based. */
  index: number;
  text: string;
  durationMs: number;
  motion: CameraMove | (string & {});
  status: ClipStatus | (string & {});
  visualMode: VisualMode | (string & {});
  chainId?: string | null;
  chainSeq?: number | null;
  beat?: ClipBeat | (string & {}) | null;
  characterNames?: string[] | null;
  image?: FileRef | null;
  video?: FileRef | null;
  lastFrame?: FileRef | null;
  audio?: FileRef | null;
  imagePrompt?: string | null;
  costCNY?: number | null;
  error?: { message: string } | null;
  /** Quality-check state; its shape belongs to the quality-check panel. */
  qcState?: unknown;
  reworkRound?: number | null;
  data?: ClipData | null;
}

export interface AssetFile {
  path: string;
  mimeType: string;
}

export interface Asset {
  id: string;
  name: string;
  remark?: string | null;
  /** The first file is the one shown. */
  files: AssetFile[];
}

/** A library list reply; total counts every entry of the type, beyond the page too. */
export interface AssetList {
  items: Asset[];
  total: number;
}

export interface CharacterCardImage {
  path: string;
  remark?: string | null;
}

export interface CharacterCard {
  id: string;
  name: string;
  /** At most 200 characters. */
  appearance: string;
  /** At most 3; the first is the main reference. */
  images: CharacterCardImage[];
  /** "" or absent = the video model's own voice. */
  voiceSourceId?: string | null;
}

export interface VoiceSource {
  id: string;
  name: string;
  remark?: string | null;
  durationMs: number;
  file?: FileRef | null;
  createdAt: string;
}

export type GenerationJobScope = 'asset' | 'cast_ref' | 'card_photo';

/** Identified by scope, batchId and refKey together. */
export interface GenerationJob {
  scope: GenerationJobScope;
  batchId?: string | null;
  /** Need name (scope "asset") or card id ("cast_ref", "card_photo"). */
  refKey: string;
  /** "running", "failed" or another finished state. */
  status: string;
  error?: string | null;
  label?: string | null;
}

export interface GenerationJobList {
  jobs: GenerationJob[];
}

export type RecipeFieldType = 'cast_ref' | 'voice_source' | 'enum' | 'boolean' | 'number' | 'textarea' | 'text';

export interface RecipeClipField {
  key: string;
  label: string;
  /** Anything unknown counts as "text". */
  type: RecipeFieldType | (string & {});
  hint?: string | null;
  /** 2 = full width, else half. */
  span?: number | null;
  required?: boolean | null;
  options?: string[] | null;
}

export interface RecipePipelineStep {
  step: 'image' | 'video' | 'assemble' | (string & {});
  mode?: 'image_motion' | 'i2v' | (string & {}) | null;
}

export interface Recipe {
  id: string;
  name: string;
  description: string;
  builtin: boolean;
  assetKinds: LibraryAssetType[];
  clipFields: RecipeClipField[];
  pipeline: RecipePipelineStep[];
  voicePolicy: 'native' | 'per_speaker' | (string & {});
  /** [min, max] in milliseconds. */
  clipDurationRange: [number, number];
  defaultVisualMode: VisualMode;
  /** Share of shots made as real video, 0 to 1. */
  realVideoRatio: number;
}

export interface TtsSettings {
  model?: string;
  defaultVoiceId?: string;
  provider?: string;
  enabled?: boolean;
}

export interface AppSettings {
  recipes: Recipe[];
  /** Prompt module key → template text; "" = the module's built-in template. */
  prompts: Record<string, string>;
  tts: TtsSettings;
}
