import { PagePlaceholder } from './PagePlaceholder';

export function TaskWorkspacePage() {
  return <PagePlaceholder title="分镜工作台" />;
}
