import type { ReactNode } from 'react';
import { CloudUpload, Download, Loader2, Lock, Mail, Unlink } from 'lucide-react';
import { Badge, Button, Input } from '@/components/ui';
import { canBind, formatMemoryTime, type MemorySyncStatus } from './memory';

export interface MemorySyncPanelProps {
  /** Unknown until the first overview arrived. */
  sync: MemorySyncStatus | undefined;
  busy: string | null;
  account: string;
  password: string;
  onAccount: (v: string) => void;
  onPassword: (v: string) => void;
  onBind: () => void;
  onUnbind: () => void;
  onPull: () => void;
  onPush: () => void;
}

function Help({ children }: { children: ReactNode }) {
  return <p className="text-xs leading-relaxed text-muted-foreground">{children}</p>;
}

/** Cloud-sync account: bind with an account and a password, then pull, push or unbind. */
export function MemorySyncPanel(p: MemorySyncPanelProps) {
  const anyBusy = p.busy !== null;
  const spinOr = (action: string, icon: ReactNode) => (p.busy === action ? <Loader2 className="animate-spin" /> : icon);
  return (
    <section className="rounded-xl border bg-card p-4 shadow-xs" data-testid="memory-sync">
      <div className="flex items-center gap-2">
        <Mail className="size-4 text-muted-foreground" />
        <h2 className="text-[15px] font-semibold">云同步账号</h2>
        {p.sync && (
          <Badge
            className={
              p.sync.bound
                ? 'border-emerald-200 bg-emerald-50 text-emerald-700 dark:border-emerald-800/60 dark:bg-emerald-950/40 dark:text-emerald-300'
                : 'border-border bg-muted text-muted-foreground'
            }
          >
            {p.sync.bound ? '已开启' : '未开启'}
          </Badge>
        )}
      </div>

      {p.sync?.bound ? (
        <div className="mt-3 space-y-3">
          <div className="flex flex-wrap items-center gap-2">
            <p className="min-w-0 flex-1 text-sm">
              已绑定 {p.sync.email} · 云端版本 {p.sync.rev} · 上次同步 {formatMemoryTime(p.sync.lastSyncMs)}
            </p>
            <Button size="sm" variant="outline" needsBackend disabled={anyBusy} onClick={p.onPull}>
              {spinOr('pull', <Download />)}拉取
            </Button>
            <Button size="sm" variant="outline" needsBackend disabled={anyBusy} onClick={p.onPush}>
              {spinOr('push', <CloudUpload />)}上传
            </Button>
            <Button size="sm" variant="outline" needsBackend disabled={anyBusy} onClick={p.onUnbind}>
              {spinOr('unbind', <Unlink />)}解绑
            </Button>
          </div>
          {p.sync.lastError && (
            <div className="rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-700 dark:border-amber-800/60 dark:bg-amber-950/40 dark:text-amber-300">
              上次同步失败：{p.sync.lastError}
            </div>
          )}
          <div className="space-y-1">
            <Help>· 改动会自动上传（约 3 秒后），也可以点「上传 / 拉取」手动同步。</Help>
            <Help>
              · 云端只存<b className="font-semibold text-foreground">加密后的密文</b>，服务器没有你的密码解不开；代价是
              <b className="font-semibold text-foreground">忘记密码无法找回</b>。
            </Help>
            <Help>· 解绑后本机记忆保留；「解绑」不会删云端数据，如需彻底删除请联系我们或重装后重新绑定覆盖。</Help>
          </div>
        </div>
      ) : (
        <div className="mt-3 space-y-3">
          <p className="text-sm text-muted-foreground">
            记忆默认只存在这台电脑上，换新电脑或重装系统后不会自动跟过来。绑定账号后，新设备输同一账号 + 同步密码即可全部恢复。
          </p>
          <div className="flex flex-wrap gap-2">
            <Input
              aria-label="同步账号"
              className="min-w-56 flex-1"
              spellCheck={false}
              placeholder="邮箱或手机号，例如 name@example.com / 13800138000"
              value={p.account}
              onChange={(e) => p.onAccount(e.target.value)}
            />
            <Input
              aria-label="同步密码"
              type="password"
              className="min-w-56 flex-1"
              placeholder="同步密码（至少 6 位，自己定）"
              value={p.password}
              onChange={(e) => p.onPassword(e.target.value)}
            />
            <Button needsBackend disabled={anyBusy || !canBind(p.account, p.password)} onClick={p.onBind}>
              {spinOr('bind', <Lock />)}开启同步
            </Button>
          </div>
          <div className="space-y-1">
            <Help>
              · 新设备在这里输<b className="font-semibold text-foreground">同一个账号（邮箱或手机号）和同一个密码</b>
              ，本机记忆会自动拉回来。
            </Help>
            <Help>· 这个密码只为加密你的记忆而设，与登录无关；忘记密码只能换一个账号重新开启。</Help>
            <Help>· 记忆内容在离开本机前就已加密，云端读不到你的偏好与剧本习惯。</Help>
          </div>
        </div>
      )}
    </section>
  );
}
