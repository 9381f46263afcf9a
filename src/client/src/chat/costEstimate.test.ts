import { describe, expect, it } from 'vitest';
import {
  DEFAULT_COST_CONFIG,
  costClipboardText,
  estimateRequestBody,
  formatMoney,
  parseCostEstimate,
  secondsFromInput,
} from './costEstimate';

describe('parseCostEstimate', () => {
  it.each([
    ['not an object', 'cheap'],
    ['null', null],
    ['an array', [1, 2]],
    ['clips missing', { peakTotalCNY: 1, idleTotalCNY: 1 }],
    ['clips as text', { clips: '8', peakTotalCNY: 1, idleTotalCNY: 1 }],
    ['peak total missing', { clips: 8, idleTotalCNY: 1 }],
    ['idle total missing everywhere', { clips: 8, peakTotalCNY: 1, idle: { other: 1 } }],
    ['idle total not finite', { clips: 8, peakTotalCNY: 1, idleTotalCNY: Number.POSITIVE_INFINITY }],
  ])('%s → null', (_l, value) => {
    expect(parseCostEstimate(value)).toBeNull();
  });

  it('takes nested totals and fills optional fields with 0', () => {
    const e = parseCostEstimate({ clips: 8, peak: { totalCNY: 12.5 }, idle: { totalCNY: 6 }, images: 'many', idleNow: 'yes' });
    expect(e).toMatchObject({
      clips: 8,
      peakTotalCNY: 12.5,
      idleTotalCNY: 6,
      peakVideoCNY: 12.5,
      idleVideoCNY: 6,
      images: 0,
      videoSeconds: 0,
      minutes: 0,
      imageUnitCNY: 0,
      pricingNote: '',
    });
    expect(e && 'idleNow' in e).toBe(false);
  });

  it('prefers flat fields over nested ones', () => {
    const e = parseCostEstimate({
      clips: 3,
      peakTotalCNY: 2,
      idleTotalCNY: 1,
      peak: { totalCNY: 99 },
      idle: { totalCNY: 98 },
      peakVideoCNY: 0.5,
      idleNow: true,
      pricingNote: 'note',
    });
    expect(e).toMatchObject({ peakTotalCNY: 2, idleTotalCNY: 1, peakVideoCNY: 0.5, idleVideoCNY: 98, idleNow: true, pricingNote: 'note' });
  });
});

describe('cost preview helpers', () => {
  it.each([
    ['5', 10],
    ['', 30],
    ['0', 30],
    ['abc', 30],
    ['45', 45],
    ['-3', 10],
  ])('seconds field %j → %d', (typed, seconds) => {
    expect(secondsFromInput(typed)).toBe(seconds);
  });

  it('formats money, builds the request body and the clipboard text', () => {
    expect(formatMoney(3)).toBe('¥3.00');
    expect(formatMoney(undefined)).toBe('¥0.00');
    expect(estimateRequestBody({ ...DEFAULT_COST_CONFIG, realVideo: true })).toEqual({
      topicCount: 1,
      secondsPerTopic: 30,
      visualMode: 'image_motion',
      resolution: '1080p',
      aspectRatio: '9:16',
      realVideoRatio: 0.2,
    });
    expect(estimateRequestBody(DEFAULT_COST_CONFIG).realVideoRatio).toBe(0);
    const shown = parseCostEstimate({ clips: 1, peakTotalCNY: 12.345, idleTotalCNY: 6.1 })!;
    expect(costClipboardText({ ...DEFAULT_COST_CONFIG, aspectRatio: '16:9', resolution: '768p' }, shown)).toBe(
      '画幅 16:9 · 768p · 30s · 真视频关 → 高峰 ¥12.35 / 空闲 ¥6.10',
    );
  });
});
