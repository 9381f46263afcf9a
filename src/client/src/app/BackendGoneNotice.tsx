import { useState } from 'react';
import { Loader2, RotateCw, ServerCrash } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { useBackendGone } from '@/lib/backend-status';
import { errorText } from '@/lib/errors';
import { relaunch } from '@/shell/process';

export const RESTART_FAILED_TEXT = '自动重启失败，请手动关闭后重新打开软件';

/**
 * The one lasting notice, above every page, once the shell said the local back end has
 * ended: it names what happened and offers the restart of the app (the back end is never
 * started again behind the user's back).
 */
export function BackendGoneNotice() {
  const gone = useBackendGone();
  const [restarting, setRestarting] = useState(false);
  const [failed, setFailed] = useState(false);
  if (!gone) return null;

  const restart = async () => {
    setRestarting(true);
    setFailed(false);
    try {
      await relaunch();
    } catch (e) {
      console.error('[backend] restart failed:', errorText(e));
      setFailed(true);
      setRestarting(false);
    }
  };

  return (
    <div
      role="alert"
      data-testid="backend-gone"
      className="sticky top-0 z-40 flex items-center gap-3 border-b border-destructive/30 bg-destructive/10 px-5 py-2.5 text-sm text-destructive backdrop-blur"
    >
      <ServerCrash className="size-4 shrink-0" />
      <p className="min-w-0 flex-1 leading-relaxed">
        <strong className="font-semibold">本地后台服务已退出。</strong>
        页面上的数据暂时无法加载和保存，请重启应用恢复（尚未保存的改动可能会丢失）。
        {failed && <span className="ml-1 font-medium">{RESTART_FAILED_TEXT}</span>}
      </p>
      <Button size="sm" variant="destructive" className="shrink-0" disabled={restarting} onClick={() => void restart()}>
        {restarting ? <Loader2 className="animate-spin" /> : <RotateCw />}
        重启应用
      </Button>
    </div>
  );
}
