import { PagePlaceholder } from './PagePlaceholder';

export function CacheSettingsPage() {
  return <PagePlaceholder title="缓存设置" />;
}
