import { act, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { THEME_STORAGE_KEY, ThemeProvider, useTheme } from './theme';

function Probe() {
  const { theme, toggle, setTheme } = useTheme();
  return (
    <>
      <span data-testid="theme">{theme}</span>
      <button onClick={toggle}>toggle</button>
      <button onClick={() => setTheme('light')}>set-light</button>
    </>
  );
}

const rootIsDark = () => document.documentElement.classList.contains('dark');

describe('ThemeProvider', () => {
  it.each([
    ['nothing stored', null, 'dark'],
    ['"light"', 'light', 'light'],
    ['"dark"', 'dark', 'dark'],
    ['an unknown value', 'blue', 'dark'],
    ['a JSON-quoted value', '"light"', 'dark'],
    ['an upper-case value', 'LIGHT', 'dark'],
  ])('starts from %s as %s on the first render', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId('theme').textContent).toBe(expected);
    expect(rootIsDark()).toBe(expected === 'dark');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe(expected);
  });

  it('starts dark when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId('theme').textContent).toBe('dark');
    expect(rootIsDark()).toBe(true);
  });

  it('toggles and sets the theme, keeping root class and storage in step', () => {
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    const steps: Array<[string, 'light' | 'dark']> = [
      ['toggle', 'light'],
      ['toggle', 'dark'],
      ['set-light', 'light'],
      ['set-light', 'light'],
      ['toggle', 'dark'],
    ];
    for (const [button, expected] of steps) {
      act(() => screen.getByText(button).click());
      expect(screen.getByTestId('theme').textContent).toBe(expected);
      expect(rootIsDark()).toBe(expected === 'dark');
      expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe(expected);
    }
  });

  it('keeps a chosen theme when storage cannot be written', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    act(() => screen.getByText('toggle').click());
    expect(screen.getByTestId('theme').textContent).toBe('light');
    expect(rootIsDark()).toBe(false);
  });

  it('useTheme outside the provider throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useTheme())).toThrow('useTheme 必须在 ThemeProvider 内使用');
  });
});
