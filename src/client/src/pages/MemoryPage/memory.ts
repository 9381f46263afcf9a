// Records, grouping and texts of the agent memory page.

export type MemoryCategory = 'preference' | 'taste' | 'lesson' | 'template' | 'fact';

export interface MemoryItem {
  key: string;
  value: string;
  note?: string | null;
  category: MemoryCategory | (string & {});
  weight: number;
  hits: number;
}

export interface MemorySyncStatus {
  bound: boolean;
  email: string;
  rev: number;
  lastSyncMs: number;
  lastError: string;
}

export interface MemoryOverview {
  items: MemoryItem[];
  stats: { total: number; lastUpdatedMs?: number | null };
  sync: MemorySyncStatus;
}

/** Categories in display order with their labels. */
export const MEMORY_CATEGORIES: ReadonlyArray<{ value: MemoryCategory; label: string }> = [
  { value: 'preference', label: '偏好' },
  { value: 'taste', label: '口味' },
  { value: 'lesson', label: '教训' },
  { value: 'template', label: '模板' },
  { value: 'fact', label: '事实' },
];

export const IMPORTANT_WEIGHT = 4;
export const MIN_SYNC_PASSWORD = 6;

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Local "YYYY-MM-DD HH:mm"; never → "—". */
export function formatMemoryTime(ms: number | null | undefined): string {
  if (!ms) return '—';
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** Non-empty groups in display order; items of an unknown category are left out. */
export function groupMemory(items: MemoryItem[]): { value: MemoryCategory; label: string; items: MemoryItem[] }[] {
  return MEMORY_CATEGORIES.map((c) => ({ ...c, items: items.filter((i) => i.category === c.value) })).filter(
    (g) => g.items.length > 0,
  );
}

/** Path of one item; keys may hold "/" or "#". */
export function memoryPath(key: string): string {
  return `/memory/${encodeURIComponent(key)}`;
}

/** Body of a new item: trimmed, without `note` when it is empty. */
export function newItemBody(key: string, value: string, note: string, category: string) {
  const body: { key: string; value: string; note?: string; category: string } = {
    key: key.trim(),
    value: value.trim(),
    category,
  };
  const n = note.trim();
  if (n) body.note = n;
  return body;
}

export function canBind(account: string, password: string): boolean {
  return account.trim() !== '' && password.length >= MIN_SYNC_PASSWORD;
}

export function bindNotice(restored: number, email: string): string {
  return restored > 0
    ? `同步已开启：从云端恢复 ${restored} 条记忆（账号 ${email}）。以后换设备输同一账号即可带走。`
    : `同步已开启（账号 ${email}）。本机记忆已加密上传，换设备输同一账号即可带走。`;
}

export function pullNotice(applied: number, removed: number): string {
  const parts: string[] = [];
  if (applied > 0) parts.push(`恢复 ${applied} 条`);
  if (removed > 0) parts.push(`删除 ${removed} 条`);
  return parts.length > 0 ? `已从云端同步：${parts.join('，')}` : '云端没有新变更';
}

export const EMPTY_PREVIEW = '（还没有任何记忆，所以本轮不注入任何内容）';
