import { PagePlaceholder } from './PagePlaceholder';

export function MemoryPage() {
  return <PagePlaceholder title="智能体记忆" />;
}
