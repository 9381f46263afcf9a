import { isPlainObject } from './types';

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
  idleNow?: boolean;
}

export type CostAspectRatio = '9:16' | '16:9' | '1:1';
export type CostResolution = '480p' | '768p' | '1080p';

export interface CostPreviewConfig {
  aspectRatio: CostAspectRatio;
  resolution: CostResolution;
  secondsPerTopic: number;
  realVideo: boolean;
  visualMode: 'image_motion';
  topicCount: 1;
}

export const DEFAULT_COST_CONFIG: CostPreviewConfig = {
  aspectRatio: '9:16',
  resolution: '1080p',
  secondsPerTopic: 30,
  realVideo: false,
  visualMode: 'image_motion',
  topicCount: 1,
};

export const REAL_VIDEO_RATIO = 0.2;
export const MIN_SECONDS_PER_TOPIC = 10;
const DEFAULT_SECONDS_PER_TOPIC = 30;

const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

function nestedTotal(v: unknown): number | undefined {
  return isPlainObject(v) ? num(v.totalCNY) : undefined;
}

/** Reads an estimate from the agent's question or the estimate endpoint; null when the essentials are missing. */
export function parseCostEstimate(value: unknown): CostEstimate | null {
  if (!isPlainObject(value)) return null;
  const clips = num(value.clips);
  const peakTotal = num(value.peakTotalCNY) ?? nestedTotal(value.peak);
  const idleTotal = num(value.idleTotalCNY) ?? nestedTotal(value.idle);
  if (clips === undefined || peakTotal === undefined || idleTotal === undefined) return null;
  const or0 = (k: string) => num(value[k]) ?? 0;
  const estimate: CostEstimate = {
    clips,
    images: or0('images'),
    videoSeconds: or0('videoSeconds'),
    minutes: or0('minutes'),
    peakTotalCNY: peakTotal,
    idleTotalCNY: idleTotal,
    peakImageCNY: or0('peakImageCNY'),
    peakVideoCNY: num(value.peakVideoCNY) ?? nestedTotal(value.peak) ?? 0,
    peakTtsCNY: or0('peakTtsCNY'),
    idleImageCNY: or0('idleImageCNY'),
    idleVideoCNY: num(value.idleVideoCNY) ?? nestedTotal(value.idle) ?? 0,
    idleTtsCNY: or0('idleTtsCNY'),
    imageUnitCNY: or0('imageUnitCNY'),
    videoPeakUnitCNY: or0('videoPeakUnitCNY'),
    videoIdleUnitCNY: or0('videoIdleUnitCNY'),
    pricingNote: typeof value.pricingNote === 'string' ? value.pricingNote : '',
  };
  if (typeof value.idleNow === 'boolean') estimate.idleNow = value.idleNow;
  return estimate;
}

export function formatMoney(amount: number | undefined | null): string {
  const n = typeof amount === 'number' && Number.isFinite(amount) ? amount : 0;
  return `¥${n.toFixed(2)}`;
}

/** Seconds per episode from the typed text: empty, zero or non-numeric means the default; never below 10. */
export function secondsFromInput(text: string): number {
  const n = Number(text);
  const typed = text.trim() === '' || !Number.isFinite(n) || n === 0 ? DEFAULT_SECONDS_PER_TOPIC : n;
  return Math.max(MIN_SECONDS_PER_TOPIC, typed);
}

export function estimateRequestBody(config: CostPreviewConfig) {
  return {
    topicCount: config.topicCount,
    secondsPerTopic: config.secondsPerTopic,
    visualMode: config.visualMode,
    resolution: config.resolution,
    aspectRatio: config.aspectRatio,
    realVideoRatio: config.realVideo ? REAL_VIDEO_RATIO : 0,
  };
}

export function costClipboardText(config: CostPreviewConfig, shown: CostEstimate): string {
  return (
    `画幅 ${config.aspectRatio} · ${config.resolution} · ${config.secondsPerTopic}s · 真视频${config.realVideo ? '开' : '关'}` +
    ` → 高峰 ${formatMoney(shown.peakTotalCNY)} / 空闲 ${formatMoney(shown.idleTotalCNY)}`
  );
}
