// Records and texts of the cache settings page.

export interface CacheSubdir {
  key: string;
  label: string;
  relativePath: string;
  fileCount: number;
  sizeBytes: number;
  description: string;
}

export interface CacheDirInfo {
  dir: string;
  isDefault: boolean;
  totalFiles: number;
  totalSizeBytes: number;
  subdirs: CacheSubdir[];
}

export interface OutputDirInfo {
  dir: string;
  isDefault: boolean;
  folders: number;
  fileCount: number;
  sizeBytes: number;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/** Human size: "0 B" for nothing, one decimal below 100, none from 100 on. */
export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || !(n > 0)) return '0 B';
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value >= 100 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

/** "保存" is only worth pressing when the trimmed field names another folder. */
export function canSaveFolder(field: string, stored: string | undefined): boolean {
  return stored !== undefined && field.trim() !== stored;
}

export function cacheSavedNotice(success: string, clearedEntries: number): string {
  if (!(clearedEntries > 0)) return success;
  return `${success}。旧目录中的文件未搬移、保留在原处；渲染缓存索引已重建（清理 ${clearedEntries} 条）。`;
}

export function outputSavedNotice(success: string): string {
  return `${success}。旧目录中的成片保留在原处，可在资源管理器里自行处理。`;
}

export function purgeNotice(files: number, freedBytes: number): string {
  return `已删除 ${files} 个文件，释放 ${formatBytes(freedBytes)}`;
}

/** What a purge under way is removing: the sub-folder's or the whole cache's files as last counted. */
export function purgingNotice(scope: string, info: CacheDirInfo | null): string {
  if (scope === 'all') return `正在清空整个缓存目录：${info?.totalFiles ?? 0} 个文件 · ${formatBytes(info?.totalSizeBytes ?? 0)}…`;
  const sub = info?.subdirs.find((s) => s.key === scope);
  return `正在清空「${sub?.label ?? scope}」：${sub?.fileCount ?? 0} 个文件 · ${formatBytes(sub?.sizeBytes ?? 0)}…`;
}
