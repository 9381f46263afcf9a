import { PagePlaceholder } from './PagePlaceholder';

export function TasksPage() {
  return <PagePlaceholder title="分镜·出片" listDetail />;
}
