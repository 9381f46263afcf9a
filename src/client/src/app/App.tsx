import { useState } from 'react';
import { HashRouter, useRoutes } from 'react-router-dom';
import { routes } from './routes';
import { UpdaterDialog } from './UpdaterDialog';

function AppRoutes() {
  return useRoutes(routes);
}

/**
 * An entry without a route goes straight to the console's address: through
 * the "/" redirect, the console's first load would run as a transition that
 * keeps the empty "/" screen (no page, no active entry) until the code is in.
 */
function enterAtConsole(): void {
  const { hash, pathname, search } = window.location;
  if (hash === '' || hash === '#' || hash === '#/') window.history.replaceState(window.history.state, '', `${pathname}${search}#/console`);
}

export function App() {
  useState(enterAtConsole);
  return (
    <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <UpdaterDialog />
      <AppRoutes />
    </HashRouter>
  );
}
