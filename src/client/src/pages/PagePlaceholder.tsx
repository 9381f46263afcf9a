import { Construction } from 'lucide-react';
import { Outlet } from 'react-router-dom';

function Notice({ title }: { title: string }) {
  return (
    <div className="flex flex-col items-center justify-center gap-3 px-5 py-24 text-center">
      <Construction className="size-8 text-muted-foreground" strokeWidth={1.6} />
      <h1 className="text-lg font-semibold">{title}</h1>
      <p className="text-sm text-muted-foreground">此页面尚未开放</p>
    </div>
  );
}

/**
 * Stands in for a page that is not built yet. A list page keeps its
 * fixed-width left column and shows the selected item's route on the right.
 */
export function PagePlaceholder({ title, listDetail = false }: { title: string; listDetail?: boolean }) {
  if (!listDetail) return <Notice title={title} />;
  return (
    <div className="flex h-full min-h-0">
      <div className="w-80 shrink-0 border-r">
        <Notice title={title} />
      </div>
      <div className="min-w-0 flex-1">
        <Outlet />
      </div>
    </div>
  );
}
