import { PagePlaceholder } from './PagePlaceholder';

export function PrepWorkspacePage() {
  return <PagePlaceholder title="筹备工作台" />;
}
