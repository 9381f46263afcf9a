import { Suspense } from 'react';
import { Clapperboard, Moon, Sun } from 'lucide-react';
import { Link, Outlet, useLocation } from 'react-router-dom';
import { Button } from '@/components/ui/button';
import { LoadingState } from '@/components/ui/loading-state';
import { PRODUCT_NAME } from '@/lib/constants';
import { cn } from '@/lib/utils';
import { BackendGoneNotice } from './BackendGoneNotice';
import { NAV_SECTIONS, isNavItemActive, type NavItem } from './nav';
import { PolicyBanner } from './PolicyBanner';
import { useRouteFocus } from './routeFocus';
import { useTheme } from './theme';

function NavEntry({ item, active }: { item: NavItem; active: boolean }) {
  const Icon = item.icon;
  return (
    <Link
      to={item.path}
      aria-current={active ? 'page' : undefined}
      className={cn(
        'flex h-8 items-center gap-2.5 rounded-md px-2.5 text-sm transition-colors',
        active
          ? 'bg-primary/10 font-semibold text-primary ring-1 ring-inset ring-primary/25'
          : 'text-muted-foreground hover:bg-accent hover:text-accent-foreground',
      )}
    >
      <Icon className={cn('size-4 shrink-0', active && 'text-primary')} strokeWidth={active ? 2.2 : 1.8} />
      <span className="truncate">{item.label}</span>
    </Link>
  );
}

function ThemeToggle() {
  const { theme, toggle } = useTheme();
  return (
    <Button
      variant="ghost"
      size="icon"
      className="size-8"
      title="切换暗/亮主题"
      aria-label="切换暗/亮主题"
      data-testid="theme-toggle"
      onClick={toggle}
    >
      {theme === 'dark' ? <Sun /> : <Moon />}
    </Button>
  );
}

export function AppLayout() {
  const { pathname } = useLocation();
  useRouteFocus();
  return (
    <div className="flex h-screen w-full overflow-hidden">
      <aside aria-label="应用侧栏" className="flex w-56 shrink-0 flex-col border-r bg-card">
        <div className="flex h-12 shrink-0 items-center gap-2.5 border-b px-3">
          <div className="flex size-7 shrink-0 items-center justify-center rounded-lg bg-gradient-to-br from-primary to-primary/60 text-primary-foreground">
            <Clapperboard className="size-4" />
          </div>
          <div className="min-w-0 leading-tight">
            <div className="truncate text-sm font-semibold">{PRODUCT_NAME}</div>
            <div className="truncate text-[11px] text-muted-foreground">AI 视频生产工作台</div>
          </div>
        </div>
        <nav aria-label="主导航" className="min-h-0 flex-1 overflow-y-auto px-2 py-3">
          {NAV_SECTIONS.map((section) => (
            <div key={section.title} className="mb-4 last:mb-0">
              <div className="px-2.5 pb-1.5 text-[11px] font-semibold uppercase tracking-wider text-muted-foreground">
                {section.title}
              </div>
              <div className="flex flex-col gap-0.5">
                {section.items
                  .filter((item) => !item.devOnly)
                  .map((item) => (
                    <NavEntry key={item.path} item={item} active={isNavItemActive(pathname, item.path)} />
                  ))}
              </div>
            </div>
          ))}
        </nav>
        <div className="flex shrink-0 items-center border-t px-2 py-2">
          <ThemeToggle />
        </div>
      </aside>
      <main className="flex min-w-0 flex-1 flex-col overflow-y-auto bg-background">
        <BackendGoneNotice />
        <PolicyBanner />
        {/* Inside the layout, so the sidebar stays while a page's code loads the first time. */}
        <Suspense fallback={<LoadingState label="正在打开页面…" />}>
          <Outlet />
        </Suspense>
      </main>
    </div>
  );
}
