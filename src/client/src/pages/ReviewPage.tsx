import { PagePlaceholder } from './PagePlaceholder';

export function ReviewPage() {
  return <PagePlaceholder title="片段·审片" />;
}
