import { useEffect } from 'react';
import { ErrorNotice } from '@/components/ui';
import { useErrorBar } from '@/hooks/useErrorBar';
import type { VoiceSource } from '@/lib/types';
import { EqualizerStyle } from './EqualizerBars';
import { useVoicePlayer } from './useVoicePlayer';
import { useVoiceSources } from './useVoiceSources';
import { useVoiceUpload } from './useVoiceUpload';
import { VoiceRecorder } from './VoiceRecorder';
import { VoiceSourceList } from './VoiceSourceList';
import { VoiceUploadZone } from './VoiceUploadZone';

interface VoiceClonePanelProps {
  /** The list as last loaded (null until the first load), for the page header. */
  onSources?: (sources: VoiceSource[] | null) => void;
}

/** Voice-clone sources: upload by picker or drop, record in the page, play, annotate, delete. */
export function VoiceClonePanel({ onSources }: VoiceClonePanelProps) {
  const { list, view, sources } = useVoiceSources();
  const { reload } = list;
  // A reload that failed over a list shown is on the bar; none shown says so in its place.
  const { text: shownError, say } = useErrorBar({ data: list.data, failure: sources ? list.failure : null });
  const upload = useVoiceUpload(say, reload);
  const player = useVoicePlayer();

  useEffect(() => {
    onSources?.(sources);
  }, [sources, onSources]);

  return (
    <div className="space-y-4">
      <EqualizerStyle />
      <VoiceUploadZone upload={upload} />
      {shownError && (
        <ErrorNotice size="sm">
          <span className="flex items-start gap-2">
            <span className="min-w-0 flex-1">{shownError}</span>
            <button type="button" aria-label="清除错误" className="shrink-0 opacity-70 hover:opacity-100" onClick={() => say(null)}>
              ✕
            </button>
          </span>
        </ErrorNotice>
      )}

      <VoiceRecorder uploading={upload.uploading} onSave={upload.saveRecording} onError={say} />

      <VoiceSourceList view={view} reload={reload} player={player} say={say} />

      <p className="text-xs text-muted-foreground">
        {
          '音源仅保存在本机工作区（workspace/voice-sources/），不会上传到第三方存储； 出片前需在「出片后端 → 音色克隆」打开总开关，选题·投料建任务的「配音音源」下拉会自动列出这里的音源。'
        }
      </p>
    </div>
  );
}
