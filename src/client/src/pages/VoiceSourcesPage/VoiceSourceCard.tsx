// One voice source in the list: play, delete, and its remark.

import { Loader2, Pencil, Play, Trash2 } from 'lucide-react';
import { Button, ConfirmButton, Input, UserText } from '@/components/ui';
import type { VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { EqualizerBars } from './EqualizerBars';
import { formatDuration, waveformBars } from './voiceFormat';

const DELETE_CONFIRM_MS = 4000;

interface VoiceSourceCardProps {
  source: VoiceSource;
  playing: boolean;
  armed: boolean;
  saving: boolean;
  /** The remark being edited, or null when the field is closed. */
  editing: string | null;
  onPlay: () => void;
  onArmedChange: (armed: boolean) => void;
  onDelete: () => void;
  onEdit: () => void;
  onEditText: (text: string) => void;
  onEditSave: () => void;
  onEditCancel: () => void;
}

export function VoiceSourceCard({
  source,
  playing,
  armed,
  saving,
  editing,
  onPlay,
  onArmedChange,
  onDelete,
  onEdit,
  onEditText,
  onEditSave,
  onEditCancel,
}: VoiceSourceCardProps) {
  const bars = waveformBars(source.id);
  return (
    <div
      data-testid="voice-source"
      className={cn('space-y-2.5 rounded-xl border bg-card p-3', playing && 'border-primary ring-1 ring-primary')}
    >
      <div className="flex items-center gap-2.5">
        <button
          type="button"
          title={playing ? '停止' : '试听'}
          aria-label={playing ? '停止' : '试听'}
          onClick={onPlay}
          className="flex size-9 shrink-0 items-center justify-center rounded-full bg-primary/10 text-primary hover:bg-primary/20"
        >
          {playing ? <EqualizerBars /> : <Play className="size-4" />}
        </button>
        <div className="min-w-0 flex-1">
          <div className="flex text-sm font-medium">
            <UserText>{source.name}</UserText>
          </div>
          <div className="text-xs text-muted-foreground">
            {formatDuration(source.durationMs)} · {(source.createdAt ?? '').slice(0, 10)} 录入
          </div>
        </div>
        <ConfirmButton
          needsBackend
          size="sm"
          variant="ghost"
          windowMs={DELETE_CONFIRM_MS}
          armed={armed}
          onArmedChange={onArmedChange}
          title="删除该音源"
          armedTitle={`再点一次删除音源「${source.name}」`}
          aria-label={armed ? '确认' : '删除该音源'}
          armedChildren="确认"
          onConfirm={onDelete}
        >
          <Trash2 />
        </ConfirmButton>
      </div>
      <div className="flex h-6 items-end gap-[2px]" aria-hidden data-testid="waveform">
        {bars.map((height, i) => (
          <span
            key={i}
            className={cn('flex-1 origin-bottom rounded-sm', playing ? 'bg-primary' : 'bg-primary/20')}
            style={
              playing
                ? { height: '100%', animation: `ov-eq 0.9s ease-in-out ${((i % 6) * 0.11).toFixed(2)}s infinite` }
                : { height: `${height}%` }
            }
          />
        ))}
      </div>
      {editing !== null ? (
        <div className="flex items-center gap-1.5">
          <Input
            autoFocus
            value={editing}
            placeholder="备注：方言 / 性别 / 适合的角色…"
            aria-label="备注"
            className="h-8 text-sm"
            onChange={(e) => onEditText(e.target.value)}
            onKeyDown={(e) => {
              // Enter or Escape that ends an input-method composition is the input method's.
              if (e.nativeEvent.isComposing) return;
              if (e.key === 'Enter') onEditSave();
              else if (e.key === 'Escape') onEditCancel();
            }}
          />
          <Button needsBackend size="sm" onClick={onEditSave}>
            保存
          </Button>
        </div>
      ) : (
        <button
          type="button"
          title="点击编辑备注"
          onClick={onEdit}
          className={cn('flex w-full items-center gap-1.5 text-left text-xs', saving && 'opacity-50')}
        >
          {saving ? <Loader2 className="size-3 animate-spin" /> : <Pencil className="size-3 text-muted-foreground" />}
          {source.remark ? (
            <span className="min-w-0 truncate">{source.remark}</span>
          ) : (
            <span className="italic text-muted-foreground/70">加备注：方言 / 性别 / 适合的角色…</span>
          )}
        </button>
      )}
    </div>
  );
}
