import { CircleArrowUp, TriangleAlert } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { cn } from '@/lib/utils';
import { useAppPolicy, type AppPolicy } from './policy';

export interface BannerNotice {
  tone: 'amber' | 'sky';
  bold: string;
  text: string;
}

/** Which notice the policy calls for: stopped services first, then a required upgrade. */
export function policyNotice(policy: AppPolicy): BannerNotice | null {
  const { ai, render, message } = policy.killSwitch;
  if (ai || render) {
    const stopped = [ai && 'AI 生成', render && '出片'].filter(Boolean).join(' / ');
    return {
      tone: 'amber',
      bold: `${stopped}服务已临时停止。`,
      text: message || '我们正在处理，恢复后会立即恢复可用。已生成的内容仍可查看、编辑与导出。',
    };
  }
  if (policy.upgradeRequired) {
    return {
      tone: 'sky',
      bold: `当前版本 ${policy.currentVersion} 已停止服务`,
      text: `请升级到 ${policy.minVersion || policy.latestVersion} 或更高版本后继续使用（云端功能会拒绝旧版本请求）。`,
    };
  }
  return null;
}

const TONES: Record<BannerNotice['tone'], { box: string; icon: LucideIcon }> = {
  amber: {
    box: 'border-amber-500/30 bg-amber-500/10 text-amber-700 dark:text-amber-300',
    icon: TriangleAlert,
  },
  sky: {
    box: 'border-sky-500/30 bg-sky-500/10 text-sky-700 dark:text-sky-300',
    icon: CircleArrowUp,
  },
};

export function PolicyBanner() {
  const notice = policyNotice(useAppPolicy());
  if (!notice) return null;
  const tone = TONES[notice.tone];
  const Icon = tone.icon;
  return (
    <div
      role="status"
      data-testid="policy-banner"
      data-tone={notice.tone}
      className={cn('sticky top-0 z-30 flex items-start gap-2 border-b px-5 py-2.5 text-sm backdrop-blur', tone.box)}
    >
      <Icon className="mt-0.5 size-4 shrink-0" />
      <p className="min-w-0 leading-relaxed">
        <strong className="font-semibold">{notice.bold}</strong>
        {notice.text}
      </p>
    </div>
  );
}
