import { useState } from 'react';
import { Film, FolderOpen, HardDrive, Loader2, RefreshCw, Trash2 } from 'lucide-react';
import { Badge, Button, ConfirmButton, ErrorNotice, LoadFailed, LoadingState, SuccessNotice } from '@/components/ui';
import { useArmedRow } from '@/hooks/useArmedRow';
import { useEditBuffer } from '@/hooks/useEditBuffer';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { useSingleFlight } from '@/hooks/useSingleFlight';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { cn } from '@/lib/utils';
import { useRouteHeading } from '@/app/routeFocus';
import {
  cacheSavedNotice,
  formatBytes,
  outputSavedNotice,
  purgeNotice,
  purgingNotice,
  type CacheDirInfo,
  type OutputDirInfo,
} from './CacheSettingsPage/cache';
import { FolderField } from './CacheSettingsPage/FolderField';
import { HelpLines, LocationBadge, SettingsSection } from './CacheSettingsPage/SettingsSection';

const OUTPUT_HELP = [
  '· 每个任务一个子目录（按任务名命名），多集成片依次命名为 01-集名.mp4、02-集名.mp4 …',
  '· 重新合成同一集时会覆盖同名文件，目录里始终是最新版成片。',
  '· 切换目录不搬移旧成片；删除文件请打开目录自行处理（这里不提供清空，防止误删交付物）。',
];

const CACHE_HELP = [
  '· 支持中文路径与空格，例如 D:\\Orvane\\缓存；必须是绝对路径（含盘符）。',
  '· 保存时会自动创建目录并做写入校验，无权限或只读磁盘会直接报错。',
  '· 切换目录不会搬移旧文件（避免中途失败损伤数据），但会重置渲染缓存索引；旧目录可在资源管理器里手动删除。',
  '· 任务运行中也可切换，之后启动的任务会使用新目录。',
];

interface Infos {
  cache: CacheDirInfo;
  output: OutputDirInfo;
}

/** Both infos at once; both must arrive. */
async function loadInfos(signal: AbortSignal): Promise<Infos> {
  const [cache, output] = await Promise.all([
    localApi.get<CacheDirInfo>('/cache/dir', signal),
    localApi.get<OutputDirInfo>('/cache/output-dir', signal),
  ]);
  return { cache, output };
}

function Spin() {
  return <Loader2 className="animate-spin" />;
}

/** Output folder, cache folder and its sub-folders: sizes, open, move and purge. */
export function CacheSettingsPage() {
  const pageHeading = useRouteHeading();
  const infos = useLatest('cache-settings', loadInfos);
  const infosView = useLoadView(infos);
  const shownInfos = infosView.state === 'ready' ? infosView.data : null;
  const cacheInfo = shownInfos?.cache ?? null;
  const outputInfo = shownInfos?.output ?? null;
  const loading = infos.loading;
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [purgeLine, setPurgeLine] = useState<string | null>(null);
  // One purge waits for its second click at a time; arming another scope replaces it.
  const { armedId: confirming, armFor } = useArmedRow();
  const cacheReset = useSingleFlight();
  const outputReset = useSingleFlight();

  /** The folder as stored, read afresh before a save so a change made elsewhere shows instead of being replaced. */
  const freshDir = (pick: (i: Infos) => string) => async () => {
    const fresh = await infos.reload();
    return fresh ? pick(fresh) : undefined;
  };

  /** One PUT of the cache folder; gives the folder as stored. A failure shows in the error line. */
  const putCacheDir = async (dir: string, success: string) => {
    setError(null);
    setNotice(null);
    try {
      const reply = await localApi.put<{ info: CacheDirInfo; clearedEntries: number }>('/cache/dir', { dir });
      infos.mutate((prev) => ({ ...(prev as Infos), cache: reply.info }));
      setNotice(cacheSavedNotice(success, reply.clearedEntries));
      return reply.info.dir;
    } catch (e) {
      setError(errorText(e));
      throw e;
    }
  };

  const putOutputDir = async (dir: string, success: string) => {
    setError(null);
    setNotice(null);
    try {
      const info = await localApi.put<OutputDirInfo>('/cache/output-dir', { dir });
      infos.mutate((prev) => ({ ...(prev as Infos), output: info }));
      setNotice(outputSavedNotice(success));
      return info.dir;
    } catch (e) {
      setError(errorText(e));
      throw e;
    }
  };

  // The fields keep what is typed across every reload; the folder is sent as typed.
  const cacheBox = useEditBuffer(cacheInfo?.dir, (dir) => putCacheDir(dir, '缓存目录已更新'), {
    refresh: freshDir((i) => i.cache.dir),
  });
  const outputBox = useEditBuffer(outputInfo?.dir, (dir) => putOutputDir(dir, '成片存储目录已更新'), {
    refresh: freshDir((i) => i.output.dir),
  });
  const savingCache = cacheBox.saving || cacheReset.pending;
  const savingOutput = outputBox.saving || outputReset.pending;

  // Restoring the default replaces whatever the field holds.
  const resetCache = () =>
    cacheReset.run(async () => {
      await putCacheDir('', '已恢复默认缓存位置').then(cacheBox.abandon, () => {});
    });
  const resetOutput = () =>
    outputReset.run(async () => {
      await putOutputDir('', '已恢复默认成片位置').then(outputBox.abandon, () => {});
    });

  const open = async (action: string) => {
    setBusy(action);
    setError(null);
    try {
      if (action === 'output') await localApi.post('/cache/output-dir/open', {});
      else await localApi.post('/cache/dir/open', action === 'root' ? {} : { key: action });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const purge = async (scope: string) => {
    // Counted before it starts: the info reloads once the purge is done.
    setPurgeLine(purgingNotice(scope, cacheInfo));
    setBusy(`purge:${scope}`);
    setError(null);
    setNotice(null);
    try {
      const reply = await localApi.post<{ files: number; freedBytes: number }>('/cache/purge', { scope });
      setNotice(purgeNotice(reply.files, reply.freedBytes));
      await infos.reload();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
      setPurgeLine(null);
    }
  };

  // A reload that failed over folders already shown; none shown says so in their place.
  const shownError = error ?? (shownInfos ? infos.error : null);
  const purging = busy?.startsWith('purge:') ?? false;

  return (
    <div className="mx-auto w-full max-w-4xl space-y-5 px-6 py-6" data-testid="cache-page">
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 ref={pageHeading} tabIndex={-1} className="text-xl font-semibold outline-none">缓存设置</h1>
          <p className="mt-1 text-sm text-muted-foreground">
            成片按「任务名」建子目录存放，多集在同一文件夹；缓存与临时文件可查看占用、打开目录或一键清理
          </p>
        </div>
        {cacheInfo && (
          <Badge variant="outline" className="mt-1 tabular-nums" data-testid="cache-total">
            共 {cacheInfo.totalFiles} 个文件 · {formatBytes(cacheInfo.totalSizeBytes)}
          </Badge>
        )}
        <Button variant="outline" size="sm" needsBackend disabled={loading || savingCache} onClick={() => void infos.reload()}>
          {loading ? <Spin /> : <RefreshCw />}刷新
        </Button>
      </header>

      {shownError && <ErrorNotice size="sm">{shownError}</ErrorNotice>}
      {notice && <SuccessNotice>{notice}</SuccessNotice>}

      {infosView.state === 'failed' ? (
        <LoadFailed what="目录信息" error={infosView.error} onRetry={() => void infos.reload()} />
      ) : (
        <>
          <SettingsSection
            icon={<Film />}
            title="成片存储"
            badge={<LocationBadge isDefault={outputInfo?.isDefault} />}
            action={
              <Button variant="outline" size="sm" needsBackend disabled={!outputInfo || busy === 'output'} onClick={() => void open('output')}>
                {busy === 'output' ? <Spin /> : <FolderOpen />}打开目录
              </Button>
            }
          >
            <div className="flex flex-wrap items-center gap-2">
              <p className="min-w-0 flex-1 text-muted-foreground">
                合成完成的成片自动复制一份到这里，按「任务名」建子目录，多集成片在同一文件夹
              </p>
              {outputInfo && (
                <Badge variant="outline" className="tabular-nums">
                  {outputInfo.folders} 个任务 · {outputInfo.fileCount} 个文件 · {formatBytes(outputInfo.sizeBytes)}
                </Badge>
              )}
            </div>
            <FolderField
              label="成片存储目录"
              box={outputBox}
              stored={outputInfo?.dir}
              isDefault={outputInfo?.isDefault}
              placeholder="例如：D:\Orvane\成片"
              resetTitle="恢复到「工作区/成片」"
              saving={savingOutput}
              loading={loading}
              onReset={() => void resetOutput()}
            />
            <HelpLines lines={OUTPUT_HELP} />
          </SettingsSection>

          <SettingsSection
            icon={<HardDrive />}
            title="缓存目录"
            badge={<LocationBadge isDefault={cacheInfo?.isDefault} />}
            action={
              <Button variant="outline" size="sm" needsBackend disabled={!cacheInfo || busy === 'root'} onClick={() => void open('root')}>
                {busy === 'root' ? <Spin /> : <FolderOpen />}打开目录
              </Button>
            }
          >
            <p className="text-muted-foreground">
              目录下分为「渲染缓存 / 质检抽帧 / 临时文件」三个子目录，清空任意一类都不影响已交付成片
            </p>
            <FolderField
              label="缓存目录"
              box={cacheBox}
              stored={cacheInfo?.dir}
              isDefault={cacheInfo?.isDefault}
              placeholder="例如：D:\Orvane\缓存"
              resetTitle="恢复到「工作区/缓存」"
              saving={savingCache}
              loading={loading}
              onReset={() => void resetCache()}
            />
            <HelpLines lines={CACHE_HELP} />
          </SettingsSection>

          <SettingsSection
            icon={<Trash2 />}
            title="分类占用"
            action={
              <ConfirmButton
                variant="ghost"
                size="sm"
                idleClassName="text-destructive hover:text-destructive"
                armedNote={<span className="text-[13px] font-medium text-destructive">确认清空全部缓存？</span>}
                armedTitle={cacheInfo ? `清空整个缓存目录：${cacheInfo.totalFiles} 个文件 · ${formatBytes(cacheInfo.totalSizeBytes)}` : undefined}
                armedChildren="确认清空"
                windowMs={null}
                cancelChildren="取消"
                armed={confirming === 'all'}
                onArmedChange={armFor('all')}
                needsBackend
                disabled={!cacheInfo || !(cacheInfo.totalFiles > 0) || purging}
                onConfirm={() => void purge('all')}
              >
                {busy === 'purge:all' ? <Spin /> : <Trash2 />}全部清空
              </ConfirmButton>
            }
          >
            {purgeLine && (
              <p role="status" className="mb-3 flex items-center gap-1.5 text-xs text-muted-foreground" data-testid="purge-status">
                <Loader2 className="size-3.5 shrink-0 animate-spin" />
                {purgeLine}
              </p>
            )}
            {loading && !cacheInfo ? (
              <LoadingState label="正在统计磁盘占用…" className="justify-start px-0 py-6" />
            ) : (
              <ul className="divide-y">
                {(cacheInfo?.subdirs ?? []).map((s) => (
                  <li key={s.key} className="flex flex-wrap items-center gap-3 py-3 first:pt-0 last:pb-0" data-testid={`subdir-${s.key}`}>
                    <div className="min-w-0 flex-1 space-y-1">
                      <div className="flex flex-wrap items-center gap-2">
                        <span className="font-medium">{s.label}</span>
                        <code className="rounded bg-muted px-1.5 py-0.5 font-mono text-[11px] text-muted-foreground">
                          {s.relativePath}/
                        </code>
                        <span className="text-xs tabular-nums text-muted-foreground">
                          {s.fileCount} 个文件 · {formatBytes(s.sizeBytes)}
                        </span>
                      </div>
                      <p className="text-xs text-muted-foreground">{s.description}</p>
                    </div>
                    <div className="flex items-center gap-2">
                      <Button variant="outline" size="sm" needsBackend disabled={busy === s.key} onClick={() => void open(s.key)}>
                        {busy === s.key ? <Spin /> : <FolderOpen />}打开
                      </Button>
                      <ConfirmButton
                        variant="outline"
                        size="sm"
                        className={cn(s.fileCount > 0 && 'text-destructive hover:text-destructive')}
                        armedChildren="确认清空"
                        armedTitle={`清空「${s.label}」：${s.fileCount} 个文件 · ${formatBytes(s.sizeBytes)}`}
                        windowMs={null}
                        cancelChildren="取消"
                        armed={confirming === s.key}
                        onArmedChange={armFor(s.key)}
                        needsBackend
                        disabled={!(s.fileCount > 0) || purging}
                        onConfirm={() => void purge(s.key)}
                      >
                        {busy === `purge:${s.key}` ? <Spin /> : <Trash2 />}清空
                      </ConfirmButton>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </SettingsSection>
        </>
      )}

      <p className="text-xs leading-relaxed text-muted-foreground">
        说明：缓存与临时文件都是可再生数据 —— 渲染缓存清空后，下次用到相同输入会重新生成（可能再次产生上游费用）； 质检抽帧与临时文件清空不影响任何已生成的成片、素材与音源。
      </p>
    </div>
  );
}
