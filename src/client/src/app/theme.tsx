import * as React from 'react';
import { readString, writeString } from '@/lib/storage';

export type Theme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'ov-theme';

/** The stored theme when it is "light" or "dark"; otherwise (or unreadable) "dark". */
export function readStoredTheme(): Theme {
  const stored = readString(THEME_STORAGE_KEY);
  return stored === 'light' || stored === 'dark' ? stored : 'dark';
}

/** Puts the class "dark" on the root element exactly when the theme is dark. */
export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
}

export interface ThemeContextValue {
  theme: Theme;
  toggle: () => void;
  setTheme: (theme: Theme) => void;
}

const ThemeContext = React.createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children?: React.ReactNode }) {
  const [theme, setTheme] = React.useState<Theme>(readStoredTheme);

  // Layout effect: the root class is right before the first paint.
  React.useLayoutEffect(() => {
    applyTheme(theme);
    writeString(THEME_STORAGE_KEY, theme);
  }, [theme]);

  const value = React.useMemo<ThemeContextValue>(
    () => ({
      theme,
      setTheme,
      toggle: () => setTheme((t) => (t === 'dark' ? 'light' : 'dark')),
    }),
    [theme],
  );

  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const ctx = React.useContext(ThemeContext);
  if (!ctx) throw new Error('useTheme 必须在 ThemeProvider 内使用');
  return ctx;
}
