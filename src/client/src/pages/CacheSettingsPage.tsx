import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { Film, FolderOpen, HardDrive, Loader2, RefreshCw, Trash2 } from 'lucide-react';
import { Badge, Button, ErrorNotice, Input, SuccessNotice } from '@/components/ui';
import { localApi } from '@/lib/api';
import { cn } from '@/lib/utils';
import {
  cacheSavedNotice,
  canSaveFolder,
  errorText,
  formatBytes,
  outputSavedNotice,
  purgeNotice,
  type CacheDirInfo,
  type OutputDirInfo,
} from './CacheSettingsPage/cache';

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

function Spin() {
  return <Loader2 className="animate-spin" />;
}

function Section({ icon, title, badge, action, children }: {
  icon: ReactNode;
  title: string;
  badge?: ReactNode;
  action?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="rounded-xl border bg-card text-card-foreground shadow-xs">
      <header className="flex flex-wrap items-center gap-2 border-b px-4 py-3">
        <span className="text-muted-foreground [&>svg]:size-4">{icon}</span>
        <h2 className="text-[15px] font-semibold">{title}</h2>
        {badge}
        <div className="ml-auto flex items-center gap-2">{action}</div>
      </header>
      <div className="space-y-3 px-4 py-4 text-sm">{children}</div>
    </section>
  );
}

function LocationBadge({ isDefault }: { isDefault: boolean | undefined }) {
  if (isDefault === undefined) return null;
  return <Badge variant="secondary">{isDefault ? '默认位置' : '自定义'}</Badge>;
}

function FolderField(props: {
  value: string;
  onChange: (v: string) => void;
  placeholder: string;
  saveDisabled: boolean;
  resetDisabled: boolean;
  resetTitle: string;
  saving: boolean;
  onSave: () => void;
  onReset: () => void;
  label: string;
}) {
  return (
    <div className="flex gap-2">
      <Input
        aria-label={props.label}
        className="font-mono text-[13px]"
        spellCheck={false}
        value={props.value}
        placeholder={props.placeholder}
        onChange={(e) => props.onChange(e.target.value)}
      />
      <Button disabled={props.saveDisabled} onClick={props.onSave}>
        {props.saving && <Spin />}保存
      </Button>
      <Button variant="outline" title={props.resetTitle} disabled={props.resetDisabled} onClick={props.onReset}>
        恢复默认
      </Button>
    </div>
  );
}

function HelpLines({ lines }: { lines: string[] }) {
  return (
    <div className="space-y-1 text-xs leading-relaxed text-muted-foreground">
      {lines.map((l) => (
        <p key={l}>{l}</p>
      ))}
    </div>
  );
}

/** Output folder, cache folder and its sub-folders: sizes, open, move and purge. */
export function CacheSettingsPage() {
  const [cacheInfo, setCacheInfo] = useState<CacheDirInfo | null>(null);
  const [cacheInput, setCacheInput] = useState('');
  const [outputInfo, setOutputInfo] = useState<OutputDirInfo | null>(null);
  const [outputInput, setOutputInput] = useState('');
  const [loading, setLoading] = useState(true);
  const [savingCache, setSavingCache] = useState(false);
  const [savingOutput, setSavingOutput] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [cache, output] = await Promise.all([
        localApi.get<CacheDirInfo>('/cache/dir'),
        localApi.get<OutputDirInfo>('/cache/output-dir'),
      ]);
      setCacheInfo(cache);
      setCacheInput(cache.dir);
      setOutputInfo(output);
      setOutputInput(output.dir);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const saveCacheDir = async (dir: string, success: string) => {
    setSavingCache(true);
    setError(null);
    setNotice(null);
    try {
      const reply = await localApi.put<{ info: CacheDirInfo; clearedEntries: number }>('/cache/dir', { dir });
      setCacheInfo(reply.info);
      setCacheInput(reply.info.dir);
      setNotice(cacheSavedNotice(success, reply.clearedEntries));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSavingCache(false);
    }
  };

  const saveOutputDir = async (dir: string, success: string) => {
    setSavingOutput(true);
    setError(null);
    setNotice(null);
    try {
      const info = await localApi.put<OutputDirInfo>('/cache/output-dir', { dir });
      setOutputInfo(info);
      setOutputInput(info.dir);
      setNotice(outputSavedNotice(success));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSavingOutput(false);
    }
  };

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
    setBusy(`purge:${scope}`);
    setError(null);
    setNotice(null);
    try {
      const reply = await localApi.post<{ files: number; freedBytes: number }>('/cache/purge', { scope });
      setConfirming(null);
      setNotice(purgeNotice(reply.files, reply.freedBytes));
      await load();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const confirmRow = (scope: string, question?: string) => (
    <div className="flex items-center gap-2">
      {question && <span className="text-[13px] font-medium text-destructive">{question}</span>}
      <Button
        size="sm"
        variant="destructive"
        disabled={busy === `purge:${scope}`}
        onClick={() => void purge(scope)}
      >
        {busy === `purge:${scope}` && <Spin />}确认清空
      </Button>
      <Button size="sm" variant="outline" onClick={() => setConfirming(null)}>
        取消
      </Button>
    </div>
  );

  return (
    <div className="mx-auto w-full max-w-4xl space-y-5 px-6 py-6" data-testid="cache-page">
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 className="text-xl font-semibold">缓存设置</h1>
          <p className="mt-1 text-sm text-muted-foreground">
            成片按「任务名」建子目录存放，多集在同一文件夹；缓存与临时文件可查看占用、打开目录或一键清理
          </p>
        </div>
        {cacheInfo && (
          <Badge variant="outline" className="mt-1 tabular-nums" data-testid="cache-total">
            共 {cacheInfo.totalFiles} 个文件 · {formatBytes(cacheInfo.totalSizeBytes)}
          </Badge>
        )}
        <Button variant="outline" size="sm" disabled={loading || savingCache} onClick={() => void load()}>
          {loading ? <Spin /> : <RefreshCw />}刷新
        </Button>
      </header>

      {error && <ErrorNotice size="sm">{error}</ErrorNotice>}
      {notice && <SuccessNotice>{notice}</SuccessNotice>}

      <Section
        icon={<Film />}
        title="成片存储"
        badge={<LocationBadge isDefault={outputInfo?.isDefault} />}
        action={
          <Button variant="outline" size="sm" disabled={!outputInfo || busy === 'output'} onClick={() => void open('output')}>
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
          value={outputInput}
          onChange={setOutputInput}
          placeholder="例如：D:\Orvane\成片"
          saving={savingOutput}
          saveDisabled={savingOutput || loading || !canSaveFolder(outputInput, outputInfo?.dir)}
          resetDisabled={savingOutput || loading || !outputInfo || outputInfo.isDefault}
          resetTitle="恢复到「工作区/成片」"
          onSave={() => void saveOutputDir(outputInput, '成片存储目录已更新')}
          onReset={() => void saveOutputDir('', '已恢复默认成片位置')}
        />
        <HelpLines lines={OUTPUT_HELP} />
      </Section>

      <Section
        icon={<HardDrive />}
        title="缓存目录"
        badge={<LocationBadge isDefault={cacheInfo?.isDefault} />}
        action={
          <Button variant="outline" size="sm" disabled={!cacheInfo || busy === 'root'} onClick={() => void open('root')}>
            {busy === 'root' ? <Spin /> : <FolderOpen />}打开目录
          </Button>
        }
      >
        <p className="text-muted-foreground">
          目录下分为「渲染缓存 / 质检抽帧 / 临时文件」三个子目录，清空任意一类都不影响已交付成片
        </p>
        <FolderField
          label="缓存目录"
          value={cacheInput}
          onChange={setCacheInput}
          placeholder="例如：D:\Orvane\缓存"
          saving={savingCache}
          saveDisabled={savingCache || loading || !canSaveFolder(cacheInput, cacheInfo?.dir)}
          resetDisabled={savingCache || loading || !cacheInfo || cacheInfo.isDefault}
          resetTitle="恢复到「工作区/缓存」"
          onSave={() => void saveCacheDir(cacheInput, '缓存目录已更新')}
          onReset={() => void saveCacheDir('', '已恢复默认缓存位置')}
        />
        <HelpLines lines={CACHE_HELP} />
      </Section>

      <Section
        icon={<Trash2 />}
        title="分类占用"
        action={
          confirming === 'all' ? (
            confirmRow('all', '确认清空全部缓存？')
          ) : (
            <Button
              variant="ghost"
              size="sm"
              className="text-destructive hover:text-destructive"
              disabled={!cacheInfo || !(cacheInfo.totalFiles > 0)}
              onClick={() => setConfirming('all')}
            >
              <Trash2 />全部清空
            </Button>
          )
        }
      >
        {loading && !cacheInfo ? (
          <div className="flex items-center gap-2 py-6 text-muted-foreground">
            <Loader2 className="size-4 animate-spin" />
            正在统计磁盘占用…
          </div>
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
                {confirming === s.key ? (
                  confirmRow(s.key)
                ) : (
                  <div className="flex items-center gap-2">
                    <Button variant="outline" size="sm" disabled={busy === s.key} onClick={() => void open(s.key)}>
                      {busy === s.key ? <Spin /> : <FolderOpen />}打开
                    </Button>
                    <Button
                      variant="outline"
                      size="sm"
                      className={cn(s.fileCount > 0 && 'text-destructive hover:text-destructive')}
                      disabled={!(s.fileCount > 0)}
                      onClick={() => setConfirming(s.key)}
                    >
                      <Trash2 />清空
                    </Button>
                  </div>
                )}
              </li>
            ))}
          </ul>
        )}
      </Section>

      <p className="text-xs leading-relaxed text-muted-foreground">
        说明：缓存与临时文件都是可再生数据 —— 渲染缓存清空后，下次用到相同输入会重新生成（可能再次产生上游费用）； 质检抽帧与临时文件清空不影响任何已生成的成片、素材与音源。
      </p>
    </div>
  );
}
