import { UserText } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import { cn } from '@/lib/utils';
import type { LoosePart } from './types';
import { isPlainObject } from './types';
import { toolLabel, toolNameOf } from './toolLabels';

export interface ToolCallCardProps {
  part: LoosePart;
  onPreview?: (src: string, name: string) => void;
}

/** Compact status row of one tool call the agent ran on the back end. */
export function ToolCallCard({ part, onPreview }: ToolCallCardProps) {
  const name = toolNameOf(part.type);
  const label = toolLabel(name);
  const done = part.state === 'output-available';
  const failed = part.state === 'output-error';
  const output = isPlainObject(part.output) ? part.output : null;
  const outputName = output && typeof output.name === 'string' && output.name !== '' ? output.name : null;
  const imagePath = done && output && typeof output.imagePath === 'string' ? output.imagePath : '';
  const imageSrc = imagePath ? mediaUrl(imagePath) : undefined;
  const imageName = outputName ?? '生成的图片';

  return (
    <div data-testid="tool-call" data-tool={name} data-state={String(part.state ?? '')} className="min-w-0">
      <div
        className={cn(
          'flex min-w-0 items-center gap-2 border-l-2 py-1 pl-2.5 font-mono text-xs',
          failed && 'border-destructive text-destructive',
          done && 'border-emerald-500 text-muted-foreground',
          !failed && !done && 'border-primary text-primary',
        )}
      >
        <span
          aria-hidden
          className={cn(
            'size-1.5 shrink-0 rounded-full',
            failed && 'bg-destructive',
            done && 'bg-emerald-500',
            !failed && !done && 'ov-dot bg-primary',
          )}
        />
        <span className="shrink-0">{label}</span>
        {outputName && (
          <span className="min-w-0 truncate opacity-60">
            · <UserText>{outputName}</UserText>
          </span>
        )}
        <span className="ml-auto shrink-0 pl-2 opacity-80">{failed ? '失败' : done ? 'done' : 'running…'}</span>
      </div>
      {imageSrc && (
        <button
          type="button"
          title="点击放大查看原图"
          className="mt-1.5 ml-3 block overflow-hidden rounded-md border bg-muted"
          onClick={() => onPreview?.(imageSrc, imageName)}
        >
          <img src={imageSrc} alt={imageName} loading="lazy" className="h-28 w-auto object-contain" />
        </button>
      )}
    </div>
  );
}
