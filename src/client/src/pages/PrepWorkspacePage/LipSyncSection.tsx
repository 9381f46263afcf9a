import { useRef } from 'react';
import { FileAudio, Loader2, Upload, X } from 'lucide-react';
import { Badge, Button, UploadProgress, UserText } from '@/components/ui';
import type { UploadStatus } from '@/lib/uploads';
import type { LipSyncAudio } from '@/lib/types';

const AUDIO_ACCEPT = 'audio/*,.mp3,.wav,.m4a,.aac,.flac,.ogg';

export interface LipSyncSectionProps {
  audio: LipSyncAudio | null | undefined;
  busy: boolean;
  /** Settles when the upload and the binding are done, either way. */
  onUpload: (file: File) => Promise<void>;
  onRemove: () => void;
  /** The upload going on, if any. */
  uploadStatus?: UploadStatus | null;
}

/** The optional singing or speech track the task's shots lip-sync to. */
export function LipSyncSection({ audio, busy, onUpload, onRemove, uploadStatus = null }: LipSyncSectionProps) {
  const fileInput = useRef<HTMLInputElement>(null);
  const bound = !!audio?.path;
  const upload = async (file: File) => {
    await onUpload(file);
    // Emptied so the same file can be chosen again.
    if (fileInput.current) fileInput.current.value = '';
  };
  return (
    <section className="rounded-lg border px-3 py-2.5" data-testid="lip-sync">
      <div className="flex items-center gap-2">
        <FileAudio className="size-4 text-muted-foreground" />
        <span className="text-sm font-semibold">演唱音频 · 对口型</span>
        <Badge variant="secondary">可选</Badge>
        <div className="ml-auto">
          {bound ? (
            <Button needsBackend size="sm" variant="ghost" disabled={busy} onClick={onRemove}>
              {busy ? <Loader2 className="animate-spin" /> : <X />}
              解绑
            </Button>
          ) : (
            <Button needsBackend size="sm" variant="outline" disabled={busy} onClick={() => fileInput.current?.click()}>
              {busy ? <Loader2 className="animate-spin" /> : <Upload />}
              上传音频
            </Button>
          )}
          <input
            ref={fileInput}
            type="file"
            accept={AUDIO_ACCEPT}
            className="hidden"
            data-testid="lip-sync-input"
            onChange={(e) => {
              const file = e.target.files?.[0];
              if (file) void upload(file);
            }}
          />
        </div>
      </div>
      <UploadProgress status={uploadStatus} className="mt-1.5" />
      {bound ? (
        <p className="mt-1.5 text-xs text-muted-foreground">
          已绑定：<UserText className="max-w-[24em] text-foreground">{audio?.name || audio?.path || ''}</UserText>
          {'　'}本批所有 i2v 镜头将按分镜时长自动切片对口型
        </p>
      ) : (
        <p className="mt-1.5 text-xs text-muted-foreground">
          绑定后人物口型/表情跟随音频内容，产出音轨即音频本身（MP3/WAV/M4A，最长 60s 被分镜铺满）。
          <b className="text-foreground">适用：音乐视频、数字人口播</b>；与 TTS 旁白、音色克隆互斥。
        </p>
      )}
    </section>
  );
}
