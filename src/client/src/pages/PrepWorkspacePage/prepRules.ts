// Pure rules of the preparation workspace: what the footer says, what a
// need card shows, how an audit fix is labelled.

import { ASSET_NEED_KEYS, ASSET_NEED_KINDS, type AssetNeedKind } from '@/lib/asset-plan';
import type { Batch, GenerationJob } from '@/lib/types';
import type { LibraryTile } from '@/components/AssetPickerModal';

/** "regen_cast_ref" uses cardId, "gen_asset" kind and needName; other actions send nothing. */
export interface AuditFix {
  action: string;
  cardId?: string;
  kind?: string;
  needName?: string;
}

export interface AuditIssue {
  level: string;
  message: string;
  fix?: AuditFix | null;
}

export interface AuditReport {
  summary: { errors: number; warnings: number };
  issues: AuditIssue[];
}

const PRODUCIBLE = new Set(['ready', 'running', 'partial', 'paused']);

export function canProduce(status: string): boolean {
  return PRODUCIBLE.has(status);
}

/** The task's own error, else that of its first failed episode. */
export function failureText(batch: Batch): string {
  if (batch.error?.message) return batch.error.message;
  const failed = (batch.jobs ?? []).find((j) => j.status === 'failed');
  return failed?.error?.message ?? '';
}

export function statusLine(status: string, total: number, bound: number): string {
  if (status === 'planning') {
    return total > 0
      ? `分镜生成中 —— 清单还在补充（已 ${total} 项），规划结束前不能开生产`
      : '分镜生成中 —— 清单出来前先不用管这一页';
  }
  if (total === 0) {
    return status === 'failed' ? '规划没成功，先「重新规划」再开生产' : '这条没有素材清单，可以直接开生产';
  }
  if (bound === total) return `${total} 项素材已全部落实 —— 可以开生产了`;
  return `已落实 ${bound}/${total} 项 · 没备齐也能开生产，只是画面一致性会打折`;
}

export type LibraryByKind = Partial<Record<AssetNeedKind, LibraryTile[]>>;

/** Thumbnail and description of a need's first bound asset, searched across kinds. */
export function boundAssetView(
  assetId: string,
  library: LibraryByKind,
): { thumb?: string; line: string } {
  for (const kind of ASSET_NEED_KEYS) {
    const entry = (library[kind] ?? []).find((e) => e.id === assetId);
    if (entry) return { thumb: entry.thumb, line: entry.remark ? `${entry.name} · ${entry.remark}` : entry.name };
  }
  return { line: '（素材已不在库里）' };
}

export function fixLabel(fix: AuditFix, cards: readonly { id: string; name: string }[]): string {
  if (fix.action === 'regen_cast_ref') {
    const name = cards.find((c) => c.id === fix.cardId)?.name ?? '角色';
    return `重出「${name}」批次定妆照`;
  }
  const kind = String(fix.kind ?? '');
  const label = Object.prototype.hasOwnProperty.call(ASSET_NEED_KINDS, kind)
    ? ASSET_NEED_KINDS[kind as AssetNeedKind].label
    : kind;
  return `${label}「${String(fix.needName ?? '')}」生图中…`;
}

export function fixesOf(report: AuditReport | null): AuditFix[] {
  return (report?.issues ?? []).flatMap((i) => (i.fix ? [i.fix] : []));
}

export function settledFailureText(failed: readonly GenerationJob[]): string {
  return failed.map((j) => `「${j.label || j.refKey}」生成失败：${j.error || '原因未知'}`).join('\n');
}

/** File name without its last extension ("a.b.mp3" → "a.b"). */
export function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}
