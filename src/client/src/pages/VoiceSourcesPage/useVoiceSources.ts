// The voice-clone sources as the back end last listed them.

import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi } from '@/lib/api';
import type { VoiceSource } from '@/lib/types';

export function useVoiceSources() {
  // Reloads after an upload, a remark and a delete may overlap: the newest reply is shown.
  const list = useLatest('voice-sources', async (signal) => {
    const reply = await localApi.get<VoiceSource[]>('/voice-sources', signal);
    return Array.isArray(reply) ? reply : [];
  });
  const view = useLoadView(list);
  return { list, view, sources: view.state === 'ready' ? view.data : null };
}
