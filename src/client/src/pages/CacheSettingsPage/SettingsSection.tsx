// The framed sections of the cache settings page and their small parts.

import type { ReactNode } from 'react';
import { Badge } from '@/components/ui';

export function SettingsSection({ icon, title, badge, action, children }: {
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

/** "默认位置" or "自定义", once the folder is known. */
export function LocationBadge({ isDefault }: { isDefault: boolean | undefined }) {
  if (isDefault === undefined) return null;
  return <Badge variant="secondary">{isDefault ? '默认位置' : '自定义'}</Badge>;
}

export function HelpLines({ lines }: { lines: string[] }) {
  return (
    <div className="space-y-1 text-xs leading-relaxed text-muted-foreground">
      {lines.map((l) => (
        <p key={l}>{l}</p>
      ))}
    </div>
  );
}
