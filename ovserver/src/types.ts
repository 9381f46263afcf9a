// Records of the JSON API, in exactly the shapes the page reads and writes.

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

export const CAMERA_MOVES = [
  'static',
  'push_in',
  'pull_out',
  'pan_left',
  'pan_right',
  'tilt_up',
  'tilt_down',
  'parallax',
  'shake',
] as const;
export type CameraMove = (typeof CAMERA_MOVES)[number];

export const LIBRARY_ASSET_TYPES = ['character', 'outfit', 'scene', 'prop', 'style'] as const;
export const ASSET_TYPES = [...LIBRARY_ASSET_TYPES, 'video', 'bgm'] as const;
export type LibraryAssetType = (typeof LIBRARY_ASSET_TYPES)[number];
export type AssetType = (typeof ASSET_TYPES)[number];

export interface LipSyncAudio {
  path: string;
  name: string;
  sizeBytes: number;
  mimeType: string;
}

export interface BatchDefaults {
  mode: string;
  recipeId?: string;
  style: string;
  visualMode: VisualMode;
  resolution: { width: number; height: number };
  aspectRatio: string;
  enableTts: boolean;
  lipSyncAudio: LipSyncAudio | null;
  castRefs: { cardId: string; path: string }[];
}

export interface AssetNeed {
  name: string;
  desc: string;
  shots: number[];
}

export interface AssetPlan {
  needs: Record<LibraryAssetType, AssetNeed[]>;
  cast: Record<string, string>;
  bound: Record<string, string[]>;
  skipped: boolean;
}

export interface BatchStats {
  totalClips: number;
  succeededClips: number;
  actualDurationMs: number;
  estimatedCost: number;
  totalJobs: number;
}

export interface QcMetricScores {
  [metric: string]: number;
}

export type QcState = 'pass' | 'warn' | 'fail' | 'rework' | 'pending';

export interface Clip {
  id: string;
  jobId: string;
  index: number;
  text: string;
  durationMs: number;
  motion: CameraMove;
  status: ClipStatus;
  visualMode: VisualMode;
  chainId?: string;
  chainSeq: number;
  beat?: ClipBeat;
  characterNames: string[];
  image: FileRef;
  video: FileRef;
  lastFrame: FileRef;
  audio: FileRef;
  imagePrompt: string;
  costCNY: number;
  error?: { message: string } | null;
  qcState?: string | null;
  reworkRound: number;
  data: Record<string, unknown>;
}

export interface Job {
  id: string;
  status: JobStatus;
  title: string;
  topic: string;
  episodeIndex?: number;
  error?: { message: string; code: string } | null;
  clips: Clip[];
  /** Assembled episode, once made (not read by the page's batch views). */
  output?: { path: string; name: string; sizeBytes?: number } | null;
  poster?: FileRef | null;
  actualDurationMs?: number;
  finishedAt?: string | null;
}

export interface Batch {
  id: string;
  name: string;
  status: BatchStatus;
  createdAt: string;
  finishedAt?: string | null;
  error?: { message: string } | null;
  defaults: BatchDefaults;
  stats?: BatchStats;
  assetPlan?: AssetPlan;
  /** The script text planning splits into episodes and shots (back-end field). */
  topic?: string;
  scriptText?: string;
  jobs?: Job[];
}

export interface AssetFile {
  path: string;
  mimeType: string;
}

export interface Asset {
  id: string;
  type: AssetType;
  name: string;
  remark: string;
  files: AssetFile[];
  createdAt: string;
}

export interface CharacterCard {
  id: string;
  name: string;
  appearance: string;
  images: { path: string; remark?: string }[];
  voiceSourceId: string;
  createdAt: string;
}

export interface VoiceSource {
  id: string;
  name: string;
  remark: string;
  durationMs: number;
  file: FileRef;
  createdAt: string;
}

export type GenerationJobScope = 'asset' | 'cast_ref' | 'card_photo';

export interface GenerationJob {
  scope: GenerationJobScope;
  batchId: string;
  refKey: string;
  status: string;
  error: string;
  label: string;
}

export type RecipeFieldType = 'cast_ref' | 'voice_source' | 'enum' | 'boolean' | 'number' | 'textarea' | 'text';

export interface RecipeClipField {
  key: string;
  label: string;
  type: RecipeFieldType;
  hint: string;
  span: number;
  required: boolean;
  options: string[];
}

export interface Recipe {
  id: string;
  name: string;
  description: string;
  builtin: boolean;
  assetKinds: AssetType[];
  clipFields: RecipeClipField[];
  pipeline: { step: 'image' | 'video' | 'assemble'; mode?: 'image_motion' | 'i2v' }[];
  voicePolicy: 'native' | 'per_speaker';
  clipDurationRange: [number, number];
  defaultVisualMode: VisualMode;
  realVideoRatio: number;
}

export interface TtsSettings {
  model: string;
  defaultVoiceId: string;
  provider: string;
  enabled: boolean;
}

export interface AppSettings {
  recipes: Recipe[];
  prompts: Record<string, string>;
  tts: TtsSettings;
}

export interface AppPolicy {
  currentVersion: string;
  minVersion: string;
  latestVersion: string;
  upgradeRequired: boolean;
  killSwitch: { ai: boolean; render: boolean; message: string };
  source: string;
  verifiedAt: number;
  issuedAt: number;
  keyId: string;
}

export interface CostEstimate {
  clips: number;
  images: number;
  videoSeconds: number;
  minutes: number;
  peakTotalCNY: number;
  idleTotalCNY: number;
  peakImageCNY: number;
  peakVideoCNY: number;
  peakTtsCNY: number;
  idleImageCNY: number;
  idleVideoCNY: number;
  idleTtsCNY: number;
  imageUnitCNY: number;
  videoPeakUnitCNY: number;
  videoIdleUnitCNY: number;
  pricingNote: string;
  idleNow: boolean;
}
