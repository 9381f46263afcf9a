import type { Batch } from '@/lib/types';
import { isPlainObject } from './types';

export type BatchStageKind = 'planning' | 'ready' | 'producing' | 'done' | 'failed';

export interface BatchStage {
  stage: BatchStageKind;
  percent: number;
  title: string;
  detail: string;
  indeterminate: boolean;
}

export const BATCH_POLL_MS = 2_500;
export const BATCH_POLL_RUNNING_MS = 5_000;

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Sum of the lengths of all need lists of the batch's asset plan; 0 without a plan. */
export function countPlanNeeds(batch: Pick<Batch, 'assetPlan'> | null | undefined): number {
  const needs = batch?.assetPlan?.needs;
  if (!isPlainObject(needs)) return 0;
  return Object.values(needs).reduce<number>((sum, list) => sum + (Array.isArray(list) ? list.length : 0), 0);
}

export function batchStage(batch: Batch | null | undefined): BatchStage | null {
  if (!batch) return null;
  const total = count(batch.stats?.totalClips);
  const done = count(batch.stats?.succeededClips);
  const topics = Array.isArray(batch.jobs) ? batch.jobs.length : 0;
  switch (batch.status) {
    case 'draft':
      return { stage: 'planning', percent: 3, title: '已创建批次', detail: '等待开始规划…', indeterminate: true };
    case 'planning':
      return {
        stage: 'planning',
        percent: 30,
        title: '正在拆分镜',
        detail: 'LLM 正在把文案拆成片段并盘点素材需求',
        indeterminate: true,
      };
    case 'ready':
      return {
        stage: 'ready',
        percent: 100,
        title: '规划完成',
        detail: `${topics} 个主题 · ${total} 个分镜 · ${countPlanNeeds(batch)} 项素材需求`,
        indeterminate: false,
      };
    case 'running':
      return {
        stage: 'producing',
        percent: total > 0 ? Math.round((done / total) * 100) : 0,
        title: '生产中',
        detail: `已完成 ${done}/${total} 个分镜`,
        indeterminate: total === 0,
      };
    case 'succeeded':
      return { stage: 'done', percent: 100, title: '全部出片完成', detail: `${done} 个分镜已产出`, indeterminate: false };
    case 'partial':
      return {
        stage: 'done',
        percent: 100,
        title: '部分出片完成',
        detail: `${done}/${total} 个分镜成功，其余失败`,
        indeterminate: false,
      };
    case 'failed':
      return {
        stage: 'failed',
        percent: 100,
        title: '出片失败',
        detail: batch.error?.message || '全部主题失败',
        indeterminate: false,
      };
    case 'cancelled':
      return { stage: 'failed', percent: 100, title: '已取消', detail: '批次已取消，不会继续生产', indeterminate: false };
    case 'paused':
      return { stage: 'producing', percent: 0, title: '已暂停', detail: '批次暂停中', indeterminate: true };
    default:
      return null;
  }
}

/** Whether the strip keeps polling: nothing received yet, or a status still moving on its own. */
export function isBatchActive(batch: Batch | null | undefined): boolean {
  return !batch || batch.status === 'draft' || batch.status === 'planning' || batch.status === 'running';
}

export function formatElapsed(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return `${s} 秒`;
  const m = Math.floor(s / 60);
  const rest = s % 60;
  return rest > 0 ? `${m} 分 ${rest} 秒` : `${m} 分钟`;
}
