import { useEffect, useRef, useState } from 'react';
import { Loader2, Mic, Play, Radio, RotateCcw, Square } from 'lucide-react';
import { Button, Input } from '@/components/ui';
import { useSingleFlight } from '@/hooks/useSingleFlight';
import { errorText } from '@/lib/errors';
import { cn } from '@/lib/utils';
import { releaseMedia } from '@/lib/media-pool';

export const RECORDING_MIME = 'audio/webm;codecs=opus';
const CLOCK_TICK_MS = 1000;

export interface VoiceRecorderProps {
  uploading: boolean;
  /** Saves the recording; true when it was stored (the recorder then resets). */
  onSave: (recording: Blob, name: string) => Promise<boolean>;
  onError: (text: string) => void;
}

const clockText = (seconds: number) => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;

/** In-page microphone recording: ready → recording → recorded, saved as a voice source. */
export function VoiceRecorder({ uploading, onSave, onError }: VoiceRecorderProps) {
  const [open, setOpen] = useState(false);
  const [recording, setRecording] = useState(false);
  const [blob, setBlob] = useState<Blob | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [name, setName] = useState('');

  const starter = useSingleFlight();
  // Raised by stop, cancel and leaving: a microphone answer for an older session is let go at once.
  const session = useRef(0);
  const recorderRef = useRef<MediaRecorder | null>(null);
  const streamRef = useRef<MediaStream | null>(null);
  const clockRef = useRef<ReturnType<typeof setInterval> | null>(null);
  const urlRef = useRef<string | null>(null);
  const playbackRef = useRef<HTMLAudioElement | null>(null);

  const stopClock = () => {
    if (clockRef.current) clearInterval(clockRef.current);
    clockRef.current = null;
  };
  const stopTracks = () => {
    streamRef.current?.getTracks().forEach((t) => t.stop());
    streamRef.current = null;
  };
  const releaseUrl = () => {
    if (urlRef.current) URL.revokeObjectURL(urlRef.current);
    urlRef.current = null;
  };
  /** Stops a running recording, or one still waiting for the microphone, and throws its result away. */
  const abandonRecording = () => {
    session.current += 1;
    const recorder = recorderRef.current;
    recorderRef.current = null;
    if (recorder) {
      recorder.ondataavailable = null;
      recorder.onstop = null;
      if (recorder.state !== 'inactive') recorder.stop();
    }
    stopTracks();
    stopClock();
  };

  useEffect(
    () => () => {
      abandonRecording();
      releaseUrl();
      if (playbackRef.current) releaseMedia(playbackRef.current);
    },
    // the helpers only touch refs, so the first render's copies do
    [],
  );

  const start = async () => {
    if (playbackRef.current) releaseMedia(playbackRef.current);
    const mine = ++session.current;
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (e) {
      if (session.current === mine) onError(`无法访问麦克风：${errorText(e)}`);
      return;
    }
    if (session.current !== mine) {
      // Cancelled, stopped or left while the browser asked: this capture is not wanted.
      stream.getTracks().forEach((t) => t.stop());
      return;
    }
    try {
      streamRef.current = stream;
      const recorder = new MediaRecorder(stream, { mimeType: RECORDING_MIME });
      const chunks: Blob[] = [];
      recorder.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) chunks.push(e.data);
      };
      recorder.onstop = () => {
        const next = new Blob(chunks, { type: 'audio/webm' });
        releaseUrl();
        urlRef.current = URL.createObjectURL(next);
        setBlob(next);
      };
      recorderRef.current = recorder;
      recorder.start();
      setRecording(true);
      setElapsed(0);
      stopClock();
      clockRef.current = setInterval(() => setElapsed((s) => s + 1), CLOCK_TICK_MS);
    } catch (e) {
      abandonRecording();
      onError(`无法访问麦克风：${errorText(e)}`);
    }
  };

  const stop = () => {
    session.current += 1;
    const recorder = recorderRef.current;
    recorderRef.current = null;
    if (recorder && recorder.state !== 'inactive') recorder.stop();
    stopTracks();
    stopClock();
    setRecording(false);
  };

  const listen = () => {
    if (!urlRef.current) return;
    if (playbackRef.current) releaseMedia(playbackRef.current);
    const audio = new Audio(urlRef.current);
    playbackRef.current = audio;
    audio.play().catch(() => undefined);
  };

  const reset = () => {
    abandonRecording();
    if (playbackRef.current) releaseMedia(playbackRef.current);
    releaseUrl();
    setRecording(false);
    setBlob(null);
    setElapsed(0);
    setName('');
    setOpen(false);
  };

  const trimmed = name.trim();
  const canSave = !!blob && !recording && trimmed !== '' && !uploading;
  const save = async () => {
    if (!canSave || !blob) return;
    if (await onSave(blob, trimmed)) reset();
  };

  if (!open) {
    return (
      <Button variant="outline" onClick={() => setOpen(true)}>
        <Radio />
        在线录音
      </Button>
    );
  }

  const status = recording ? '正在录音' : blob ? '录音完成' : '准备录音';
  return (
    <div className="space-y-3 rounded-xl border bg-card p-4" data-testid="voice-recorder">
      <div className="flex items-center gap-2">
        <span className={cn('size-2.5 rounded-full', recording ? 'animate-pulse bg-red-500' : 'bg-muted-foreground/40')} />
        <span className="text-sm font-medium">{status}</span>
        {recording && <span className="font-mono text-sm tabular-nums">{clockText(elapsed)}</span>}
        <Button variant="ghost" size="sm" className="ml-auto" onClick={reset}>
          取消
        </Button>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {!recording && !blob && (
          <Button disabled={starter.pending} onClick={() => void starter.run(start)}>
            <Mic />
            开始录音
          </Button>
        )}
        {recording && (
          <Button variant="destructive" onClick={stop}>
            <Square />
            停止
          </Button>
        )}
        {!recording && blob && (
          <>
            <Button variant="outline" onClick={listen}>
              <Play />
              试听
            </Button>
            <Button variant="outline" disabled={starter.pending} onClick={() => void starter.run(start)}>
              <RotateCcw />
              重录
            </Button>
          </>
        )}
      </div>
      {!recording && blob && (
        <div className="flex items-center gap-2">
          <Input
            value={name}
            placeholder="给这段录音起个名字"
            aria-label="录音名称"
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) void save();
            }}
          />
          <Button disabled={!canSave} onClick={() => void save()}>
            {uploading && <Loader2 className="animate-spin" />}
            保存音源
          </Button>
        </div>
      )}
      <p className="text-xs text-muted-foreground">建议录制 3–15 秒清晰人声，保存后自动出现在下方音源列表</p>
    </div>
  );
}
