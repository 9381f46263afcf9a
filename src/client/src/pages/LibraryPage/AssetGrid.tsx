import { useEffect, useRef, useState } from 'react';
import { ImagePlus, Loader2, Sparkles, X } from 'lucide-react';
import { Button, ErrorNotice, LoadFailed, LoadingState, UploadProgress, UserText } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { checkUploads, uploadForm } from '@/lib/uploads';
import { nameInText } from '@/lib/userText';
import { useUploadProgress } from '@/hooks/useUploadProgress';
import { assetTypeInfo } from '@/lib/character-card';
import type { Asset, AssetList, LibraryAssetType } from '@/lib/types';
import { AssetDetailDialog } from './AssetDetailDialog';
import { stripExtension } from './fileNames';
import { ASSET_TYPE_ICONS } from './LibraryTabs';

export const LIBRARY_PAGE_SIZE = 200;
const IMAGE_ACCEPT = '.png,.jpg,.jpeg,.webp';

export interface AssetGridProps {
  type: LibraryAssetType;
  keyword: string;
  refreshKey: number;
  /** The back end's total of the list shown; null while no list is shown. */
  onCount: (total: number | null) => void;
  onGenerate: () => void;
}


/** Name or remark contains the trimmed keyword, case ignored; an empty keyword keeps everything. */
export function assetMatches(asset: Pick<Asset, 'name' | 'remark'>, keyword: string): boolean {
  const k = keyword.trim().toLowerCase();
  if (!k) return true;
  return asset.name.toLowerCase().includes(k) || (asset.remark ?? '').toLowerCase().includes(k);
}

/** Upload name of a file: its base name trimmed, else the type's prefix. */
export function uploadName(fileName: string, prefix: string): string {
  return stripExtension(fileName).trim() || prefix;
}

/** The plain image assets of one library type. */
export function AssetGrid({ type, keyword, refreshKey, onCount, onGenerate }: AssetGridProps) {
  const info = assetTypeInfo(type);
  const label = info?.label ?? type;
  const Icon = ASSET_TYPE_ICONS[type];
  // One line per file of the last upload that was refused or not sent.
  const [uploadProblems, setUploadProblems] = useState<string[]>([]);
  const [notice, setNotice] = useState('');
  const [uploading, setUploading] = useState(false);
  const progress = useUploadProgress();
  const [detail, setDetail] = useState<Asset | null>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const countRef = useRef(onCount);
  countRef.current = onCount;

  const list = useLatest(type, async (signal, key) => {
    const reply = await localApi.get<AssetList>(`/assets?type=${key}&pageSize=${LIBRARY_PAGE_SIZE}`, signal);
    const items = Array.isArray(reply?.items) ? reply.items : [];
    return { items, total: typeof reply?.total === 'number' ? reply.total : items.length };
  });
  const load = list.reload;
  const listView = useLoadView(list);
  const items = listView.state === 'ready' ? listView.data.items : null;
  const total = listView.state === 'ready' ? listView.data.total : 0;
  // A reload that failed over a list already shown; a list never shown says so in its place.
  const listError = items ? list.error : null;
  const shownTotal = items ? total : null;
  useEffect(() => {
    countRef.current(shownTotal);
  }, [shownTotal]);
  const firstRefresh = useRef(refreshKey);
  useEffect(() => {
    if (refreshKey !== firstRefresh.current) list.reloadSoon();
  }, [refreshKey, list.reloadSoon]);

  /**
   * Every file is checked before any is sent: the good ones go one after the
   * other, and each refused file is named with its reason. A failure of the
   * back end stops the run, since the next files would most likely fail alike;
   * the files it leaves unsent are named too.
   */
  const upload = async (files: File[]) => {
    if (files.length === 0) return;
    const { accepted, refused } = checkUploads(files, 'image');
    const problems = [...refused];
    setUploading(true);
    setUploadProblems(problems);
    setNotice('');
    let count = 0;
    for (const [i, file] of accepted.entries()) {
      const form = new FormData();
      form.append('file', file);
      const name = uploadName(file.name, info?.prefix ?? label);
      try {
        await uploadForm(`/assets/upload?type=${type}&name=${encodeURIComponent(name)}`, form, {
          onProgress: progress.track(file.name, i, accepted.length),
        });
        count += 1;
      } catch (e) {
        problems.push(`「${nameInText(file.name)}」：${errorText(e)}`);
        for (const unsent of accepted.slice(i + 1)) problems.push(`「${nameInText(unsent.name)}」未上传：上一张上传失败后已停止`);
        setUploadProblems(problems);
        break;
      }
    }
    setUploading(false);
    progress.clear();
    if (count > 0) {
      await load();
      setNotice(`已上传 ${count} 张到${label}`);
    }
  };

  const save = async (asset: Asset, name: string, remark: string) => {
    const updated = await localApi.patch<Asset>(`/assets/${encodeURIComponent(asset.id)}`, { name, remark });
    if (updated) setDetail(updated);
    void load();
  };

  const remove = async (asset: Asset) => {
    await localApi.delete(`/assets/${encodeURIComponent(asset.id)}`);
    setDetail(null);
    void load();
  };

  const searching = keyword.trim() !== '';
  const shown = (items ?? []).filter((a) => assetMatches(a, keyword));
  const countLine = searching
    ? `搜索到 ${shown.length} 项（共 ${total} 项） · 点击卡片查看大图 / 改名 / 备注 / 删除`
    : `共 ${total} 项 · 点击卡片查看大图 / 改名 / 备注 / 删除`;

  return (
    <div className="space-y-4" data-testid={`asset-grid-${type}`}>
      <div className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          {info?.desc && <p className="text-sm">{info.desc}</p>}
          {items && (
            <p className="mt-1 text-xs text-muted-foreground" data-testid="asset-count">
              {countLine}
            </p>
          )}
        </div>
        <input
          ref={fileRef}
          type="file"
          accept={IMAGE_ACCEPT}
          multiple
          className="hidden"
          data-testid="asset-file-input"
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = '';
            void upload(files);
          }}
        />
        <Button variant="outline" size="sm" needsBackend disabled={uploading} onClick={() => fileRef.current?.click()}>
          {uploading ? <Loader2 className="animate-spin" /> : <ImagePlus />}
          上传图片
        </Button>
        <Button size="sm" variant="outline" needsBackend className="border-primary/40 bg-primary/10 text-primary hover:bg-primary/15" onClick={onGenerate}>
          <Sparkles />
          AI 生图
        </Button>
      </div>

      <UploadProgress status={progress.status} />
      {(listError || uploadProblems.length > 0) && (
        <ErrorNotice size="sm">
          {listError && <span className="block">{listError}</span>}
          {uploadProblems.map((line, i) => (
            <span key={i} className="block" data-testid="upload-refused">
              {line}
            </span>
          ))}
        </ErrorNotice>
      )}
      {notice && (
        <div className="flex items-center gap-2 rounded-md border border-emerald-200 bg-emerald-50 px-3 py-2 text-sm text-emerald-700 dark:border-emerald-500/30 dark:bg-emerald-500/10 dark:text-emerald-300">
          <span className="min-w-0 flex-1">{notice}</span>
          <button type="button" aria-label="关闭提示" className="opacity-70 hover:opacity-100" onClick={() => setNotice('')}>
            <X className="size-3.5" />
          </button>
        </div>
      )}

      {listView.state === 'failed' ? (
        <LoadFailed what={`${label}素材`} error={listView.error} onRetry={() => void load()} />
      ) : items === null ? (
        <LoadingState label="加载素材…" />
      ) : shown.length === 0 ? (
        <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed px-6 py-14 text-center">
          <div className="flex size-12 items-center justify-center rounded-full bg-muted text-muted-foreground">
            <Icon className="size-6" />
          </div>
          <div className="text-sm font-medium">{searching ? '没有匹配的素材' : `还没有${label}素材`}</div>
          <p className="text-xs text-muted-foreground">
            {searching
              ? '换个关键词试试（搜索范围：名称 / 备注）'
              : '点右上角「上传图片」导入，或点「AI 生图」对话生成后保存到这个分类'}
          </p>
        </div>
      ) : (
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4">
          {shown.map((asset) => {
            const url = mediaUrl(asset.files?.[0]?.path);
            const remark = (asset.remark ?? '').trim();
            const count = asset.files?.length ?? 0;
            return (
              <button
                key={asset.id}
                type="button"
                data-testid="asset-tile"
                onClick={() => setDetail(asset)}
                className="group min-w-0 overflow-hidden rounded-lg border bg-card text-left transition-colors hover:border-primary/50"
              >
                <div className="aspect-[4/3] overflow-hidden bg-muted">
                  {url ? (
                    <img src={url} alt={asset.name} className="size-full object-cover transition-transform duration-300 group-hover:scale-105" />
                  ) : (
                    <div className="flex size-full items-center justify-center text-xs text-muted-foreground">无预览</div>
                  )}
                </div>
                <div className="space-y-0.5 px-2.5 py-2">
                  <div className="truncate text-sm font-medium">
                    <UserText>{asset.name}</UserText>
                  </div>
                  <div className="truncate text-xs text-muted-foreground">
                    {remark ? <UserText>{remark}</UserText> : count > 1 ? `${count} 张图` : '点击查看 / 编辑'}
                  </div>
                </div>
              </button>
            );
          })}
        </div>
      )}

      {detail && (
        <AssetDetailDialog
          asset={detail}
          title={`${label} · ${nameInText(detail.name)}`}
          onSave={(name, remark) => save(detail, name, remark)}
          onDelete={() => remove(detail)}
          onClose={() => setDetail(null)}
        />
      )}
    </div>
  );
}
