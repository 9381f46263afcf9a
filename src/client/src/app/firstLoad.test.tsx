import { act, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { ThemeProvider } from './theme';

// The console's code arrives only when the test says so, like a slow first load.
const gate = vi.hoisted(() => {
  let open: () => void = () => {};
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open: () => open() };
});
vi.mock('@/pages/ConsolePage', async () => {
  await gate.opened;
  return { ConsolePage: () => <h1>ConsolePage</h1> };
});
vi.mock('./UpdaterDialog', () => ({ UpdaterDialog: () => null }));

describe('first load', () => {
  it('an entry without a hash shows the loading label inside the layout, with the console entry active', async () => {
    window.history.replaceState(null, '', window.location.pathname);
    render(
      <ThemeProvider>
        <App />
      </ThemeProvider>,
    );
    await waitFor(() => expect(screen.getByText('正在打开页面…')).toBeTruthy());
    expect(document.querySelector('aside nav')).toBeTruthy();
    expect(screen.getByText('正在打开页面…').closest('main')).toBeTruthy();
    const active = Array.from(document.querySelectorAll('nav a[aria-current="page"]')).map((a) => a.textContent);
    expect(active).toEqual(['选题·投料']);
    expect(window.location.hash).toBe('#/console');

    await act(async () => gate.open());
    await screen.findByRole('heading', { name: 'ConsolePage' });
    expect(screen.queryByText('正在打开页面…')).toBeNull();
  });
});
