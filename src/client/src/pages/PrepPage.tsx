import { PagePlaceholder } from './PagePlaceholder';

export function PrepPage() {
  return <PagePlaceholder title="筹备·定妆" listDetail />;
}
