import { PagePlaceholder } from './PagePlaceholder';

export function ResultsPage() {
  return <PagePlaceholder title="成片·交付" />;
}
