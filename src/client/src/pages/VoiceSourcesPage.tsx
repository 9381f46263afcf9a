import { PagePlaceholder } from './PagePlaceholder';

export function VoiceSourcesPage() {
  return <PagePlaceholder title="音源库" />;
}
