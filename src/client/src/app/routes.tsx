import { lazy, type ComponentType } from 'react';
import { Navigate, type RouteObject } from 'react-router-dom';
import { AppLayout } from './AppLayout';

// Every page is its own module, loaded on first use; its export bears the page's name.
function page<K extends string>(load: () => Promise<{ [key in K]: ComponentType }>, name: K) {
  const Page: ComponentType = lazy(async () => ({ default: (await load())[name] as ComponentType }));
  return <Page />;
}

const ConsolePage = page(() => import('@/pages/ConsolePage'), 'ConsolePage');
const PrepPage = page(() => import('@/pages/PrepPage'), 'PrepPage');
const PrepWorkspacePage = page(() => import('@/pages/PrepWorkspacePage'), 'PrepWorkspacePage');
const TasksPage = page(() => import('@/pages/TasksPage'), 'TasksPage');
const TaskWorkspacePage = page(() => import('@/pages/TaskWorkspacePage'), 'TaskWorkspacePage');
const ReviewPage = page(() => import('@/pages/ReviewPage'), 'ReviewPage');
const ResultsPage = page(() => import('@/pages/ResultsPage'), 'ResultsPage');
const PromptsPage = page(() => import('@/pages/PromptsPage'), 'PromptsPage');
const LibraryPage = page(() => import('@/pages/LibraryPage'), 'LibraryPage');
const VoiceSourcesPage = page(() => import('@/pages/VoiceSourcesPage'), 'VoiceSourcesPage');
const MemoryPage = page(() => import('@/pages/MemoryPage'), 'MemoryPage');
const CacheSettingsPage = page(() => import('@/pages/CacheSettingsPage'), 'CacheSettingsPage');

/** Old addresses that now live under the task pages. */
export const LEGACY_TASK_PATHS = [
  '/studio',
  '/batches',
  '/batch',
  '/monitor',
  '/projects',
  '/storyboard',
  '/assets',
  '/subtitles',
  '/qc',
  '/reports',
] as const;

const redirect = (to: string) => <Navigate to={to} replace />;

export const routes: RouteObject[] = [
  {
    element: <AppLayout />,
    children: [
      { path: '/', element: redirect('/console') },
      { path: '/console', element: ConsolePage },
      { path: '/prep', element: PrepPage, children: [{ path: ':id', element: PrepWorkspacePage }] },
      { path: '/tasks', element: TasksPage, children: [{ path: ':id', element: TaskWorkspacePage }] },
      { path: '/clips', element: ReviewPage },
      { path: '/clips/:id', element: ReviewPage },
      { path: '/results', element: ResultsPage },
      { path: '/prompts', element: PromptsPage },
      { path: '/library', element: LibraryPage },
      { path: '/voices', element: VoiceSourcesPage },
      { path: '/memory', element: MemoryPage },
      { path: '/cache', element: CacheSettingsPage },
      { path: '/characters', element: redirect('/library') },
      ...LEGACY_TASK_PATHS.map((path) => ({ path, element: redirect('/tasks') })),
      { path: '*', element: redirect('/tasks') },
    ],
  },
];
