import { PagePlaceholder } from './PagePlaceholder';

export function PromptsPage() {
  return <PagePlaceholder title="提示词" />;
}
