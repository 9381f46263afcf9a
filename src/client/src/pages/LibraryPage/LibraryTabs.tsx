import type { LucideIcon } from 'lucide-react';
import { Car, Mountain, Palette, Shirt, UserRound } from 'lucide-react';
import type { LibraryAssetType } from '@/lib/types';
import { TabRow } from '@/components/ui';
import { cn } from '@/lib/utils';

export const ASSET_TYPE_ICONS: Readonly<Record<LibraryAssetType, LucideIcon>> = {
  character: UserRound,
  outfit: Shirt,
  scene: Mountain,
  prop: Car,
  style: Palette,
};

export interface LibraryTabItem {
  id: string;
  label: string;
  icon: LucideIcon;
  badge?: string;
  alert?: boolean;
}

export interface LibraryTabsProps {
  items: readonly LibraryTabItem[];
  value: string;
  onChange: (id: string) => void;
  className?: string;
}

/** A row of tabs in a muted frame; the active one is raised. */
export function LibraryTabs({ items, value, onChange, className }: LibraryTabsProps) {
  const byId = new Map(items.map((item) => [item.id, item]));
  return (
    <TabRow
      ids={items.map((item) => item.id)}
      value={value}
      onChange={onChange}
      aria-label="素材分类"
      className={cn('inline-flex flex-wrap gap-1 rounded-xl bg-muted p-1', className)}
      tabClassName="inline-flex items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm transition-colors"
      selectedClassName="bg-background font-semibold text-foreground shadow-sm"
      idleClassName="text-muted-foreground hover:text-foreground"
      renderTab={(id, active) => {
        const item = byId.get(id)!;
        const Icon = item.icon;
        return (
          <>
            <Icon className="size-4" strokeWidth={active ? 2.2 : 1.8} />
            {item.label}
            {item.badge !== undefined && (
              <span
                className={cn(
                  'rounded-full px-1.5 py-px font-mono text-[11px] leading-4',
                  item.alert
                    ? 'bg-red-500/15 text-red-600 dark:text-red-400'
                    : active
                      ? 'bg-primary/15 text-primary'
                      : 'bg-background/70 text-muted-foreground',
                )}
              >
                {item.badge}
              </span>
            )}
          </>
        );
      }}
    />
  );
}
