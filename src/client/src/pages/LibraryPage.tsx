import { PagePlaceholder } from './PagePlaceholder';

export function LibraryPage() {
  return <PagePlaceholder title="素材库" />;
}
