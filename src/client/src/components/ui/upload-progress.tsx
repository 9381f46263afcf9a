import { Loader2 } from 'lucide-react';
import { uploadStatusLine, type UploadStatus } from '@/lib/uploads';
import { nameInText } from '@/lib/userText';
import { cn } from '@/lib/utils';
import { UserText } from './user-text';

/** What an upload is doing: the file going now, its bytes sent, and a bar of them. Nothing when no upload runs. */
export function UploadProgress({ status, className }: { status: UploadStatus | null; className?: string }) {
  if (!status) return null;
  const { lead, name, progress } = uploadStatusLine(status);
  const percent = status.total > 0 ? Math.min(100, Math.floor((status.sent / status.total) * 100)) : 0;
  return (
    <div className={cn('space-y-1 text-xs text-muted-foreground', className)} data-testid="upload-progress">
      <p role="status" className="flex min-w-0 items-center gap-1.5">
        <Loader2 className="size-3.5 shrink-0 animate-spin" />
        <span className="min-w-0">
          {lead}「<UserText className="max-w-[16em]">{name}</UserText>」：{progress}
        </span>
      </p>
      <div
        role="progressbar"
        aria-label={`上传「${nameInText(name)}」`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        className="h-1 overflow-hidden rounded-full bg-muted"
      >
        <div className="h-full rounded-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
