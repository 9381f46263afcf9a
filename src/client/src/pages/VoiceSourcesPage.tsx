import { useState } from 'react';
import { Badge } from '@/components/ui';
import type { VoiceSource } from '@/lib/types';
import { useRouteHeading } from '@/app/routeFocus';
import { NarratorVoicePanel } from './VoiceSourcesPage/NarratorVoicePanel';
import { VoiceClonePanel } from './VoiceSourcesPage/VoiceClonePanel';
import { formatDuration } from './VoiceSourcesPage/voiceFormat';

/** Voices: the narrator's text-to-speech choice on top, the voice-clone sources below. */
export function VoiceSourcesPage() {
  const pageHeading = useRouteHeading();
  const [sources, setSources] = useState<VoiceSource[] | null>(null);
  const totalMs = (sources ?? []).reduce((sum, s) => sum + (s.durationMs || 0), 0);

  return (
    <div className="mx-auto w-full max-w-4xl space-y-5 px-6 py-6" data-testid="voices-page">
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 ref={pageHeading} tabIndex={-1} className="text-xl font-semibold outline-none">音源库</h1>
          <p className="mt-1 text-sm text-muted-foreground">
            音色克隆的参考音频集中管理 —— 上传、试听、写备注；选题·投料建任务时按备注挑
          </p>
        </div>
        {sources && sources.length > 0 && (
          <Badge variant="secondary" data-testid="voices-summary">
            {`${sources.length} 个音源 · 合计 ${formatDuration(totalMs)}`}
          </Badge>
        )}
      </header>
      <NarratorVoicePanel />
      <VoiceClonePanel onSources={setSources} />
    </div>
  );
}
