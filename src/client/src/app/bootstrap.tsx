import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ensureStartupCredentials, installFetchAuthPatch } from '@/lib/api';
import { watchBackend } from '@/lib/backend-status';
import { App } from './App';
import { startMotionPause } from './motion';
import { startAppPolicyPolling } from './policy';
import { ThemeProvider } from './theme';

/** Start-up: token patch, credentials (first render waits for them), policy polling, render. */
export async function bootstrapApp(rootElement: HTMLElement | null = document.getElementById('root')): Promise<void> {
  // First, so the shell's word that the back end has ended is heard even during the wait below.
  watchBackend();
  installFetchAuthPatch();
  await ensureStartupCredentials();
  startAppPolicyPolling();
  startMotionPause();
  if (!rootElement) throw new Error('root element missing');
  createRoot(rootElement).render(
    <StrictMode>
      <ThemeProvider>
        <App />
      </ThemeProvider>
    </StrictMode>,
  );
}
