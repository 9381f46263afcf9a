import { useEffect, useId, useRef, useState, type DragEvent } from 'react';
import { Loader2, Mic, Pencil, Play, Trash2, Upload } from 'lucide-react';
import { CARD_FOCUS_RING, openOnCardClick } from '@/components/OpenableCard';
import { Button, ConfirmButton, ErrorNotice, Input, LoadFailed, LoadingState, UploadProgress } from '@/components/ui';
import { useAction } from '@/hooks/useAction';
import { useArmedRow } from '@/hooks/useArmedRow';
import { useErrorBar } from '@/hooks/useErrorBar';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi, mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { uploadForm, uploadProblem } from '@/lib/uploads';
import { useUploadProgress } from '@/hooks/useUploadProgress';
import type { VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { playAlone } from './soloAudio';
import { VoiceRecorder } from './VoiceRecorder';
import { encodeWav, formatDuration, stripExtension, waveformBars } from './voiceFormat';
import { releaseMedia } from '@/lib/media-pool';

export const VOICE_FILE_ACCEPT = '.mp3,.wav,.m4a,.aac,.ogg,.flac';
const VOICE_EXTENSIONS = ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac'];
export const DELETE_CONFIRM_MS = 4000;

// Equaliser keyframes; the page's style sheet does not carry them.
const EQ_STYLE = `@keyframes ov-eq{0%,100%{transform:scaleY(.3)}50%{transform:scaleY(1)}}`;

export function EqualizerBars() {
  return (
    <span className="flex h-3.5 items-end gap-[2px]" aria-hidden>
      {[0, 1, 2, 3].map((i) => (
        <span
          key={i}
          className="h-full w-[3px] origin-bottom rounded-sm bg-current"
          style={{ animation: `ov-eq 0.9s ease-in-out ${(i * 0.14).toFixed(2)}s infinite` }}
        />
      ))}
    </span>
  );
}

interface VoiceClonePanelProps {
  /** The list as last loaded (null until the first load), for the page header. */
  onSources?: (sources: VoiceSource[] | null) => void;
}

/** Voice-clone sources: upload by picker or drop, record in the page, play, annotate, delete. */
export function VoiceClonePanel({ onSources }: VoiceClonePanelProps) {
  const [hint, setHint] = useState('');
  const progress = useUploadProgress();
  const [dragOver, setDragOver] = useState(false);
  const [playing, setPlaying] = useState<string | null>(null);
  const { armedId: armed, armFor } = useArmedRow();
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [savingRemark, setSavingRemark] = useState<string | null>(null);

  const fileRef = useRef<HTMLInputElement>(null);
  const zoneTextId = useId();
  const audioRef = useRef<HTMLAudioElement | null>(null);

  // Reloads after an upload, a remark and a delete may overlap: the newest reply is shown.
  const list = useLatest('voice-sources', async (signal) => {
    const reply = await localApi.get<VoiceSource[]>('/voice-sources', signal);
    return Array.isArray(reply) ? reply : [];
  });
  const listView = useLoadView(list);
  const sources = listView.state === 'ready' ? listView.data : null;
  const reload = list.reload;
  // A reload that failed over a list shown is on the bar; none shown says so in its place.
  const { text: shownError, say } = useErrorBar({ data: list.data, failure: sources ? list.failure : null });
  const upload = useAction(say);
  const uploading = upload.pending;

  useEffect(
    () => () => {
      if (audioRef.current) releaseMedia(audioRef.current);
      audioRef.current = null;
    },
    [],
  );

  useEffect(() => {
    onSources?.(sources);
  }, [sources, onSources]);

  const uploadFile = async (file: File | undefined) => {
    if (!file) return;
    const problem = uploadProblem(file, 'audio');
    if (problem) {
      say(problem);
      if (fileRef.current) fileRef.current.value = '';
      return;
    }
    await upload.run(async () => {
      setHint('');
      try {
        const form = new FormData();
        form.append('file', file);
        form.append('name', stripExtension(file.name));
        const reply = await uploadForm<{ hint?: string | null }>('/voice-sources/upload', form, { onProgress: progress.track(file.name) });
        if (reply?.hint) setHint(reply.hint);
        await reload();
      } finally {
        progress.clear();
        if (fileRef.current) fileRef.current.value = '';
      }
    });
  };

  const saveRecording = (recording: Blob, name: string): Promise<boolean> =>
    upload.run(async () => {
      try {
        const wav = await encodeWav(recording);
        const form = new FormData();
        form.append('file', new File([wav], `${name}.wav`, { type: 'audio/wav' }));
        form.append('name', name);
        await uploadForm('/voice-sources/upload', form, { onProgress: progress.track(`${name}.wav`) });
        await reload();
      } finally {
        progress.clear();
      }
    });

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

  const togglePlay = (source: VoiceSource) => {
    const url = mediaUrl(source.file?.path);
    if (!url) return;
    if (audioRef.current) releaseMedia(audioRef.current);
    audioRef.current = null;
    if (playing === source.id) {
      setPlaying(null);
      return;
    }
    const audio = new Audio(url);
    audioRef.current = audio;
    setPlaying(source.id);
    const clear = () => {
      if (audioRef.current === audio) setPlaying(null);
    };
    audio.onended = clear;
    audio.onerror = clear;
    // stopped by a narrator preview
    audio.onpause = clear;
    playAlone(audio).catch(clear);
  };

  const remove = async (source: VoiceSource) => {
    say(null);
    try {
      await localApi.delete(`/voice-sources/${encodeURIComponent(source.id)}`);
      if (playing === source.id) {
        if (audioRef.current) releaseMedia(audioRef.current);
        setPlaying(null);
      }
    } catch (e) {
      say(errorText(e));
    }
    await reload();
  };

  const saveRemark = async () => {
    if (!editing) return;
    const { id, text } = editing;
    setEditing(null);
    const source = sources?.find((s) => s.id === id);
    const next = text.trim();
    if (next === (source?.remark ?? '').trim()) return;
    setSavingRemark(id);
    try {
      await localApi.patch(`/voice-sources/${encodeURIComponent(id)}`, next ? { remark: next } : {});
      await reload();
    } catch (e) {
      say(errorText(e));
    } finally {
      setSavingRemark(null);
    }
  };

  return (
    <div className="space-y-4">
      <style>{EQ_STYLE}</style>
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
        <UploadProgress status={progress.status} className="w-full max-w-sm" />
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

      <VoiceRecorder uploading={uploading} onSave={saveRecording} onError={say} />

      {listView.state === 'failed' ? (
        <LoadFailed what="音源" error={listView.error} onRetry={() => void reload()} className="py-10" />
      ) : sources === null ? (
        <LoadingState label="加载音源…" className="py-10" />
      ) : sources.length === 0 ? (
        <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed px-6 py-10 text-center">
          <Mic className="size-6 text-muted-foreground" />
          <div className="text-sm font-medium">还没有音源</div>
          <p className="text-xs text-muted-foreground">
            上传一段人声后，选题·投料建任务就能选它做音色克隆；记得先在「出片后端 → 音色克隆」打开总开关
          </p>
        </div>
      ) : (
        <section className="space-y-2">
          <div className="flex items-baseline gap-2">
            <h2 className="text-[15px] font-semibold">我的音源</h2>
            <span className="text-xs text-muted-foreground">{sources.length} 条 · 备注越清楚越好挑</span>
          </div>
          <div className="grid gap-2.5 md:grid-cols-2">
            {sources.map((s) => (
              <SourceCard
                key={s.id}
                source={s}
                playing={playing === s.id}
                armed={armed === s.id}
                saving={savingRemark === s.id}
                editing={editing?.id === s.id ? editing.text : null}
                onPlay={() => togglePlay(s)}
                onArmedChange={armFor(s.id)}
                onDelete={() => void remove(s)}
                onEdit={() => setEditing({ id: s.id, text: s.remark ?? '' })}
                onEditText={(text) => setEditing({ id: s.id, text })}
                onEditSave={() => void saveRemark()}
                onEditCancel={() => setEditing(null)}
              />
            ))}
          </div>
        </section>
      )}

      <p className="text-xs text-muted-foreground">
        {
          '音源仅保存在本机工作区（workspace/voice-sources/），不会上传到第三方存储； 出片前需在「出片后端 → 音色克隆」打开总开关，选题·投料建任务的「配音音源」下拉会自动列出这里的音源。'
        }
      </p>
    </div>
  );
}

interface SourceCardProps {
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

function SourceCard({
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
}: SourceCardProps) {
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
          <div className="truncate text-sm font-medium">{source.name}</div>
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
