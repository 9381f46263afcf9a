import type { CostEstimate } from './types.js';
import { round2 } from './util.js';

// The price list of the simulated cloud service (yuan). Off-peak ("idle") video is cheaper.
export const PRICES = {
  imageUnitCNY: 0.2,
  videoPeakUnitCNY: 0.5,
  videoIdleUnitCNY: 0.3,
  ttsPerClipCNY: 0.02,
  secondsPerClip: 5,
};

export interface CostInput {
  topicCount?: number;
  secondsPerTopic?: number;
  visualMode?: string;
  resolution?: string;
  aspectRatio?: string;
  realVideoRatio?: number;
  enableTts?: boolean;
  /** When given, used instead of deriving the clip count from the seconds. */
  clips?: number;
  /** Only for tests and callers that want a fixed answer; defaults to the local clock. */
  now?: Date;
}

const RESOLUTION_FACTOR: Record<string, number> = { '480p': 0.6, '768p': 1, '1080p': 1.5 };

function num(v: unknown, fallback: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

/** Off-peak hours of the simulated provider: 00:00–08:00 local time. */
export function isIdleHour(now: Date): boolean {
  return now.getHours() < 8;
}

export function estimateCost(input: CostInput): CostEstimate {
  const topics = Math.max(1, Math.floor(num(input.topicCount, 1)));
  const seconds = Math.max(10, num(input.secondsPerTopic, 30));
  const ratio = Math.min(1, Math.max(0, num(input.realVideoRatio, input.visualMode === 'i2v' || input.visualMode === 't2v' ? 1 : 0)));
  const factor = RESOLUTION_FACTOR[input.resolution ?? '768p'] ?? 1;
  const clips = input.clips !== undefined ? Math.max(0, Math.floor(input.clips)) : topics * Math.ceil(seconds / PRICES.secondsPerClip);
  const images = input.visualMode === 't2v' ? 0 : clips;
  const videoSeconds = round2(topics * seconds * ratio);
  const imageCNY = round2(images * PRICES.imageUnitCNY * factor);
  const ttsCNY = input.enableTts === false ? 0 : round2(clips * PRICES.ttsPerClipCNY);
  const peakVideoCNY = round2(videoSeconds * PRICES.videoPeakUnitCNY * factor);
  const idleVideoCNY = round2(videoSeconds * PRICES.videoIdleUnitCNY * factor);
  return {
    clips,
    images,
    videoSeconds,
    minutes: round2((topics * seconds) / 60),
    peakImageCNY: imageCNY,
    peakVideoCNY,
    peakTtsCNY: ttsCNY,
    peakTotalCNY: round2(imageCNY + peakVideoCNY + ttsCNY),
    idleImageCNY: imageCNY,
    idleVideoCNY,
    idleTtsCNY: ttsCNY,
    idleTotalCNY: round2(imageCNY + idleVideoCNY + ttsCNY),
    imageUnitCNY: round2(PRICES.imageUnitCNY * factor),
    videoPeakUnitCNY: round2(PRICES.videoPeakUnitCNY * factor),
    videoIdleUnitCNY: round2(PRICES.videoIdleUnitCNY * factor),
    pricingNote: '闲时（00:00–08:00）真视频按闲时价计费；图片与配音不分时段。',
    idleNow: isIdleHour(input.now ?? new Date()),
  };
}
