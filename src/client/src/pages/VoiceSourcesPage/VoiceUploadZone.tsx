// The upload zone: a file by picker or drop; the back end's hint on what it received.

import { useId, useState, type DragEvent } from 'react';
import { Loader2, Mic, Upload } from 'lucide-react';
import { CARD_FOCUS_RING, openOnCardClick } from '@/components/OpenableCard';
import { Button, UploadProgress } from '@/components/ui';
import { cn } from '@/lib/utils';
import type { useVoiceUpload } from './useVoiceUpload';

const VOICE_FILE_ACCEPT = '.mp3,.wav,.m4a,.aac,.ogg,.flac';
const VOICE_EXTENSIONS = ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac'];

export function VoiceUploadZone({ upload }: { upload: ReturnType<typeof useVoiceUpload> }) {
  const { uploading, progress, hint, fileRef, uploadFile } = upload;
  const [dragOver, setDragOver] = useState(false);
  const zoneTextId = useId();

  const openPicker = () => {
    if (!uploading) fileRef.current?.click();
  };
  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    setDragOver(true);
  };
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    setDragOver(false);
    void uploadFile(e.dataTransfer?.files?.[0]);
  };

  return (
    <>
      <input
        ref={fileRef}
        type="file"
        accept={VOICE_FILE_ACCEPT}
        className="hidden"
        data-testid="voice-file-input"
        onChange={(e) => void uploadFile(e.target.files?.[0])}
      />
      {/* The zone is a drop target and, for the mouse, one large click; the keyboard and screen
          readers use its "选择文件" button, which it holds beside its texts (no control in a control). */}
      <div
        data-testid="voice-drop-zone"
        onClick={openOnCardClick(openPicker)}
        onDragEnter={onDragOver}
        onDragOver={onDragOver}
        onDragLeave={() => setDragOver(false)}
        onDrop={onDrop}
        className={cn(
          'flex cursor-pointer flex-col items-center gap-2 rounded-xl border-2 border-dashed px-6 py-7 text-center transition-colors',
          CARD_FOCUS_RING,
          dragOver ? 'border-primary bg-primary/5' : 'hover:border-primary/50',
        )}
      >
        <div className="flex size-10 items-center justify-center rounded-full bg-primary/10 text-primary">
          {uploading ? <Loader2 className="size-5 animate-spin" /> : <Mic className="size-5" />}
        </div>
        <div className="text-sm font-medium" id={zoneTextId}>
          {uploading ? '正在上传音源…' : dragOver ? '松手即可上传' : '拖一段人声到这里，或点击选择文件'}
        </div>
        <UploadProgress status={progress} className="w-full max-w-sm" />
        <p className="text-xs text-muted-foreground">
          出片时角色会用它的音色说话（音画同出、口型自动对齐）—— 方言、指定音色都靠这一步
        </p>
        <div className="flex flex-wrap items-center justify-center gap-1">
          {VOICE_EXTENSIONS.map((ext) => (
            <span key={ext} className="rounded bg-muted px-1.5 py-0.5 font-mono text-[11px] text-muted-foreground">
              {ext}
            </span>
          ))}
          <span className="ml-1 text-xs text-muted-foreground">一段清晰人声 3–15 秒最佳 · 仅存本机</span>
        </div>
        <Button needsBackend type="button" variant="outline" size="sm" data-card-open="" aria-describedby={zoneTextId} disabled={uploading}>
          <Upload />
          选择文件
        </Button>
      </div>

      {hint && (
        <div className="rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-700 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-300">
          {hint}
        </div>
      )}
    </>
  );
}
