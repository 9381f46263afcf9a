import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { ThemeProvider } from './theme';
import { NAV_SECTIONS, isNavItemActive } from './nav';

// Real pages talk to the back end; here each module is a stub that names itself.
vi.mock('@/pages/ConsolePage', () => ({ ConsolePage: () => <h1>ConsolePage</h1> }));
vi.mock('@/pages/PrepPage', async () => {
  const { Outlet } = await import('react-router-dom');
  return { PrepPage: () => <><h1>PrepPage</h1><Outlet /></> };
});
vi.mock('@/pages/PrepWorkspacePage', () => ({ PrepWorkspacePage: () => <h2>PrepWorkspacePage</h2> }));
vi.mock('@/pages/TasksPage', async () => {
  const { Outlet } = await import('react-router-dom');
  return { TasksPage: () => <><h1>TasksPage</h1><Outlet /></> };
});
vi.mock('@/pages/TaskWorkspacePage', () => ({ TaskWorkspacePage: () => <h2>TaskWorkspacePage</h2> }));
vi.mock('@/pages/ReviewPage', () => ({ ReviewPage: () => <h1>ReviewPage</h1> }));
vi.mock('@/pages/ResultsPage', () => ({ ResultsPage: () => <h1>ResultsPage</h1> }));
vi.mock('@/pages/PromptsPage', () => ({ PromptsPage: () => <h1>PromptsPage</h1> }));
vi.mock('@/pages/LibraryPage', () => ({ LibraryPage: () => <h1>LibraryPage</h1> }));
vi.mock('@/pages/VoiceSourcesPage', () => ({ VoiceSourcesPage: () => <h1>VoiceSourcesPage</h1> }));
vi.mock('@/pages/MemoryPage', () => ({ MemoryPage: () => <h1>MemoryPage</h1> }));
vi.mock('@/pages/CacheSettingsPage', () => ({ CacheSettingsPage: () => <h1>CacheSettingsPage</h1> }));
vi.mock('./UpdaterDialog', () => ({ UpdaterDialog: () => null }));

/** Opens the app at a hash; returns how many history entries the app itself added. */
async function openAt(hash: string): Promise<number> {
  window.location.hash = hash;
  const before = window.history.length;
  render(
    <ThemeProvider>
      <App />
    </ThemeProvider>,
  );
  await screen.findByRole('heading', { level: 1 });
  await act(async () => {});
  return window.history.length - before;
}

const currentPath = () => window.location.hash.replace(/^#/, '');
const headings = () => screen.getAllByRole('heading').map((h) => h.textContent);
const activeLabels = () =>
  Array.from(document.querySelectorAll('nav a[aria-current="page"]')).map((a) => a.textContent);

describe('routes', () => {
  it.each([
    ['/', '/console', ['ConsolePage'], '选题·投料'],
    ['/console', '/console', ['ConsolePage'], '选题·投料'],
    ['/prep', '/prep', ['PrepPage'], '筹备·定妆'],
    ['/prep/p1', '/prep/p1', ['PrepPage', 'PrepWorkspacePage'], '筹备·定妆'],
    ['/tasks/b42', '/tasks/b42', ['TasksPage', 'TaskWorkspacePage'], '分镜·出片'],
    ['/clips', '/clips', ['ReviewPage'], '片段·审片'],
    ['/clips/b42?clip=c3', '/clips/b42?clip=c3', ['ReviewPage'], '片段·审片'],
    ['/results', '/results', ['ResultsPage'], '成片·交付'],
    ['/prompts', '/prompts', ['PromptsPage'], null],
    ['/library', '/library', ['LibraryPage'], '素材库'],
    ['/voices', '/voices', ['VoiceSourcesPage'], '音源库'],
    ['/memory', '/memory', ['MemoryPage'], '智能体记忆'],
    ['/cache', '/cache', ['CacheSettingsPage'], '缓存设置'],
    ['/characters', '/library', ['LibraryPage'], '素材库'],
    ['/batches', '/tasks', ['TasksPage'], '分镜·出片'],
    ['/storyboard', '/tasks', ['TasksPage'], '分镜·出片'],
    ['/reports', '/tasks', ['TasksPage'], '分镜·出片'],
    ['/no/such/page', '/tasks', ['TasksPage'], '分镜·出片'],
    ['/tasksx', '/tasks', ['TasksPage'], '分镜·出片'],
  ])('%s lands on %s', async (from, to, pages, activeLabel) => {
    const added = await openAt(from);
    expect(currentPath()).toBe(to);
    expect(headings()).toEqual(pages);
    expect(activeLabels()).toEqual(activeLabel ? [activeLabel] : []);
    // Redirects replace the entry instead of adding one.
    expect(added).toBe(0);
  });

  it('lists every visible nav label and never the dev-only one', async () => {
    await openAt('/console');
    const labels = Array.from(document.querySelectorAll('nav a')).map((a) => a.textContent);
    expect(labels).toEqual(['选题·投料', '筹备·定妆', '分镜·出片', '片段·审片', '成片·交付', '素材库', '音源库', '智能体记忆', '缓存设置']);
    expect(screen.queryByText('提示词')).toBeNull();
    expect(screen.getByText('生产流程')).toBeTruthy();
    expect(screen.getByText('配置')).toBeTruthy();
  });
});

describe('isNavItemActive', () => {
  it.each([
    ['/tasks', '/tasks', true],
    ['/tasks/abc', '/tasks', true],
    ['/tasks/abc/def', '/tasks', true],
    ['/tasksx', '/tasks', false],
    ['/clips/1', '/clips', true],
    ['/', '/console', false],
  ])('%s under %s → %s', (pathname, item, expected) => {
    expect(isNavItemActive(pathname, item)).toBe(expected);
  });

  it('the nav table has the dev-only prompts entry', () => {
    const prompts = NAV_SECTIONS.flatMap((s) => s.items).find((i) => i.path === '/prompts');
    expect(prompts?.devOnly).toBe(true);
  });
});
