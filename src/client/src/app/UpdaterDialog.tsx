import { useEffect, useRef, useState } from 'react';
import { Download, Loader2, RefreshCw, Sparkles } from 'lucide-react';
import { Button, Modal } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { errorText } from '@/lib/errors';
import { isDesktopShell } from '@/shell/bridge';
import type { Update } from '@/shell/updater';

export type UpdateDialogState = 'idle' | 'available' | 'downloading' | 'installed' | 'error';

/** Asked once per start, this long after the first render. */
export const UPDATE_CHECK_DELAY_MS = 8000;

/** The longest the check may take: an update server that never answers gives up then. */
export const UPDATE_CHECK_TIMEOUT_MS = 30_000;

/** Done in percent, capped at 100; null while the total is unknown. */
export function downloadPercent(done: number, total: number): number | null {
  if (!(total > 0)) return null;
  return Math.min(100, Math.round((done / total) * 100));
}

export function UpdaterDialog() {
  const [state, setState] = useState<UpdateDialogState>('idle');
  const [version, setVersion] = useState('');
  const [notes, setNotes] = useState('');
  const [progress, setProgress] = useState({ done: 0, total: 0 });
  const [error, setError] = useState('');
  const [restartFailed, setRestartFailed] = useState(false);
  const updateRef = useRef<Update | null>(null);

  const { poll: checkOnce } = useLatest<Update | null>(
    isDesktopShell() ? 'update' : null,
    async () => {
      const { check } = await import('@/shell/updater');
      return check({ timeout: UPDATE_CHECK_TIMEOUT_MS });
    },
    { auto: false },
  );

  useEffect(() => {
    if (!isDesktopShell()) return;
    const timer = window.setTimeout(async () => {
      // No update, no message: a failed check is the same as none, and a reply after unmount is dropped.
      const update = await checkOnce();
      if (!update) return;
      updateRef.current = update;
      setVersion(update.version);
      setNotes(update.body ?? '');
      setState('available');
    }, UPDATE_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [checkOnce]);

  async function install() {
    const update = updateRef.current;
    if (!update) return;
    setState('downloading');
    setError('');
    setProgress({ done: 0, total: 0 });
    let received = 0;
    try {
      await update.downloadAndInstall((event) => {
        if (event.event === 'Started') {
          setProgress({ done: 0, total: event.data.contentLength ?? 0 });
        } else if (event.event === 'Progress') {
          received += event.data.chunkLength;
          const done = received;
          setProgress((p) => ({ ...p, done }));
        }
      });
      setState('installed');
    } catch (e) {
      setError(errorText(e));
      setState('error');
    }
  }

  async function restart() {
    try {
      const { relaunch } = await import('@/shell/process');
      await relaunch();
    } catch {
      setRestartFailed(true);
    }
  }

  if (state === 'idle') return null;

  const close = state === 'downloading' ? undefined : () => setState('idle');
  const percent = downloadPercent(progress.done, progress.total);

  return (
    <Modal
      width="lg"
      onClose={close}
      title={
        <span className="inline-flex items-center gap-1.5">
          <Sparkles className="size-4 text-primary" />
          {' 发现新版本 v'}
          {version}
        </span>
      }
    >
      {state === 'available' && (
        <div className="space-y-3">
          {notes !== '' && (
            <div
              data-testid="update-notes"
              className="max-h-40 overflow-y-auto whitespace-pre-wrap rounded-md border bg-muted/40 p-3 text-xs text-muted-foreground"
            >
              {notes}
            </div>
          )}
          <p className="text-muted-foreground">更新包带有数字签名，下载后会先校验签名，再自动完成安装，不会影响你的数据。</p>
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => setState('idle')}>
              稍后再说
            </Button>
            <Button onClick={install}>
              <Download />
              立即更新
            </Button>
          </div>
        </div>
      )}

      {state === 'downloading' && (
        <div className="space-y-3">
          <p className="flex items-center gap-2">
            <Loader2 className="size-4 animate-spin" />
            {' 正在下载并安装更新…'}
          </p>
          <div className="h-2 overflow-hidden rounded-full bg-muted">
            <div
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent ?? undefined}
              className="h-full rounded-full bg-primary transition-[width]"
              style={{ width: `${percent ?? 30}%` }}
            />
          </div>
          <p className="text-xs text-muted-foreground">
            {percent !== null ? `已下载 ${percent}%` : '下载中…'}
            {' 请勿关闭软件'}
          </p>
        </div>
      )}

      {state === 'installed' && (
        <div className="space-y-3">
          <p>更新已就绪，重启后生效</p>
          {restartFailed && <p className="text-destructive">自动重启失败，请手动关闭后重新打开软件</p>}
          <div className="flex justify-end">
            <Button onClick={restart}>
              <RefreshCw />
              立即重启
            </Button>
          </div>
        </div>
      )}

      {state === 'error' && (
        <div className="space-y-3">
          <p className="text-destructive">更新失败：{error}</p>
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => setState('idle')}>
              关闭
            </Button>
            <Button onClick={install}>重试</Button>
          </div>
        </div>
      )}
    </Modal>
  );
}
