import { Suspense } from 'react';
import { HashRouter, useRoutes } from 'react-router-dom';
import { LoadingState } from '@/components/ui/loading-state';
import { routes } from './routes';
import { UpdaterDialog } from './UpdaterDialog';

function AppRoutes() {
  return useRoutes(routes);
}

export function App() {
  return (
    <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <UpdaterDialog />
      <Suspense fallback={<LoadingState label="正在打开页面…" />}>
        <AppRoutes />
      </Suspense>
    </HashRouter>
  );
}
