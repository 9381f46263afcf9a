import { useEffect, useMemo, useRef, useState } from 'react';
import { Check, Loader2, Play, Upload, Volume2 } from 'lucide-react';
import { Badge, Button, ErrorNotice, LoadingState } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { useCurrentTask, useTaskState } from '@/hooks/useTaskState';
import { fetchMediaBlobUrl, localApi } from '@/lib/api';
import { errorText, isAbortError } from '@/lib/errors';
import type { AppSettings } from '@/lib/types';
import { cn } from '@/lib/utils';
import { playAlone } from './soloAudio';
import { releaseMedia } from '@/lib/media-pool';

export type TtsBilling = 'per_1k_chars' | 'per_call';

export interface TtsModel {
  id: string;
  label: string;
  note: string;
  billing: TtsBilling | (string & {});
}

export interface TtsVoice {
  voiceId: string;
  name: string;
  gender: string;
  traits: string;
  bestFor: string;
  sample?: { path?: string } | null;
}

export interface TtsVoiceList {
  model: string;
  modelLabel: string;
  billing: TtsBilling | (string & {});
  voices: TtsVoice[];
  dialects: Array<{ id: string; label: string }>;
  instructions: boolean;
  migrationNote?: string | null;
}

export interface VoiceSampleReply {
  file?: { path?: string } | null;
  cached?: boolean;
  error?: string | null;
}

export const BILLING_LABELS: Readonly<Record<TtsBilling, string>> = {
  per_1k_chars: '按字符计费',
  per_call: '按次计费',
};

const billingLabel = (billing: string | undefined) =>
  billing && Object.prototype.hasOwnProperty.call(BILLING_LABELS, billing)
    ? BILLING_LABELS[billing as TtsBilling]
    : (billing ?? '');

const FETCH_FAILED =
  '试听音频获取失败：本地接口拒绝了这次读取或样本文件不存在。请重试；若反复失败请重启应用。';
const DECODE_FAILED =
  '音频播放失败：音频数据无法解码，或系统当前没有可用的音频输出设备（检查耳机/音箱）';
const MODEL_BUSY = 'model';

/** Cache key of a downloaded sample: the dialect only counts for models that take instructions. */
export function previewKey(list: Pick<TtsVoiceList, 'model' | 'instructions'>, voiceId: string, dialect: string): string {
  return `${list.model ?? ''}|${voiceId}|${list.instructions ? dialect : ''}`;
}

/** The models offered and what the settings hold: current model and default voice. */
interface NarratorSetup {
  models: TtsModel[];
  model: string;
  defaultVoiceId: string;
}

/**
 * Key of one voice list: the model, and the how-many-th choice of a model it
 * answers, so that choosing the current model again also loads afresh.
 */
const voiceListKey = (round: number, model: string) => `${round}|${model}`;
const modelOfKey = (key: string) => key.slice(key.indexOf('|') + 1);

/** Narration model and default narrator voice, with paid-once previews. */
export function NarratorVoicePanel() {
  const [round, setRound] = useState(0);
  const [dialect, setDialect] = useState('mandarin');
  const [playing, setPlaying] = useState<string | null>(null);
  const [busy, setBusyState] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');

  // The busy key is read in click handlers before React re-renders, so it lives in a ref too.
  const busyRef = useRef<string | null>(null);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const previewCache = useRef(new Map<string, string>());

  const setBusy = (key: string | null) => {
    busyRef.current = key;
    setBusyState(key);
  };

  const setup = useLatest<NarratorSetup>('narrator-setup', async (signal) => {
    const [models, settings] = await Promise.all([
      localApi.get<TtsModel[]>('/audio/tts-models', signal),
      localApi.get<Partial<AppSettings>>('/settings', signal),
    ]);
    return {
      models: Array.isArray(models) ? models : [],
      model: settings?.tts?.model ?? '',
      defaultVoiceId: settings?.tts?.defaultVoiceId ?? '',
    };
  });
  const model = setup.data?.model ?? '';
  const defaultVoice = setup.data?.defaultVoiceId ?? '';

  // Keyed by the chosen model: while its list loads no other model's voices
  // show, and a reply for a model no longer chosen is dropped.
  const listKey = setup.data ? voiceListKey(round, model) : null;
  const voiceList = useLatest<TtsVoiceList>(listKey, (signal, key) => {
    const id = modelOfKey(key);
    return localApi.get<TtsVoiceList>(`/audio/voices${id ? `?model=${encodeURIComponent(id)}` : ''}`, signal);
  });
  const list = voiceList.data ?? null;
  const isCurrentList = useCurrentTask(listKey ?? '');

  // Voices heard since this list was chosen, beside those the list says have a sample.
  const [heard, setHeard] = useTaskState<ReadonlySet<string>>(listKey ?? '', new Set());
  const sampled = useMemo(() => {
    const withSample = (list?.voices ?? []).filter((v) => v.sample?.path).map((v) => v.voiceId);
    return new Set([...withSample, ...heard]);
  }, [list, heard]);

  useEffect(() => {
    const cache = previewCache.current;
    return () => {
      if (audioRef.current) releaseMedia(audioRef.current);
      audioRef.current = null;
      for (const url of cache.values()) URL.revokeObjectURL(url);
      cache.clear();
    };
  }, []);

  const play = (voiceId: string, url: string) => {
    if (audioRef.current) releaseMedia(audioRef.current);
    const audio = new Audio(url);
    audioRef.current = audio;
    setPlaying(voiceId);
    let failed = false;
    const clear = () => {
      if (audioRef.current === audio) setPlaying(null);
    };
    audio.onended = clear;
    // stopped by a clone source's playback
    audio.onpause = clear;
    audio.onerror = () => {
      failed = true;
      clear();
      setError(DECODE_FAILED);
    };
    playAlone(audio).catch((e: unknown) => {
      // an undecodable file also rejects play(); its error event already said why
      if (failed) return;
      clear();
      // A newer preview (or leaving the page) paused this one before it started: nothing went wrong.
      if (audioRef.current !== audio || isAbortError(e)) return;
      setError(`音频播放被浏览器拒绝：${errorText(e)}。请点一下页面后重试，或检查系统音频输出。`);
    });
  };

  const listen = async (voice: TtsVoice) => {
    if (busyRef.current || !list || !listKey) return;
    const forList = listKey;
    setBusy(voice.voiceId);
    setError('');
    try {
      const body: Record<string, string> = { voiceId: voice.voiceId };
      if (list.model) body.model = list.model;
      if (list.instructions) body.dialect = dialect;
      const reply = await localApi.post<VoiceSampleReply>('/audio/voice-sample', body);
      // Another model chosen meanwhile, or the page left: this sample is not wanted any more.
      if (!isCurrentList(forList)) return;
      if (reply?.error) {
        setError(reply.error);
        return;
      }
      const key = previewKey(list, voice.voiceId, dialect);
      let url = previewCache.current.get(key);
      if (!url) {
        url = await fetchMediaBlobUrl(reply?.file?.path);
        if (!isCurrentList(forList)) {
          if (url) URL.revokeObjectURL(url);
          return;
        }
        if (!url) {
          setError(FETCH_FAILED);
          return;
        }
        previewCache.current.set(key, url);
      }
      setHeard(forList, (prev) => new Set(prev).add(voice.voiceId));
      setNotice(reply?.cached ? '命中本地缓存，本次试听未产生费用' : '已生成试听样本并缓存，重复试听不再扣费');
      play(voice.voiceId, url);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const choose = async (voice: TtsVoice) => {
    setBusy(`pick-${voice.voiceId}`);
    setError('');
    try {
      await localApi.put('/settings', { tts: { defaultVoiceId: voice.voiceId } });
      setup.mutate((s) => ({ ...(s ?? { models: [], model: '' }), defaultVoiceId: voice.voiceId }));
      const name = list?.voices.find((v) => v.voiceId === voice.voiceId)?.name ?? voice.voiceId;
      setNotice(`旁白音色已切换为「${name}」`);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const switchModel = async (target: TtsModel) => {
    setBusy(MODEL_BUSY);
    setError('');
    try {
      await localApi.put('/settings', { tts: { model: target.id, provider: 'openai_compatible', enabled: true } });
      // A new list key: the sampled marks start afresh and the model's list loads.
      setup.mutate((s) => ({ ...(s ?? { models: [], defaultVoiceId: '' }), model: target.id }));
      setRound((n) => n + 1);
      setNotice(`配音模型已切换为「${target.label || target.id}」（${billingLabel(target.billing)}）`);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const models = setup.data?.models ?? null;
  const shownError = error || voiceList.error || setup.error;
  const shownNotice = notice || list?.migrationNote || '';
  const listLoading = listKey !== null && list === null && voiceList.error === null;
  const voices = list?.voices ?? [];
  const showDialects = !!list?.instructions && (list.dialects ?? []).length > 0;

  return (
    <section className="space-y-3 rounded-xl border bg-card p-4" data-testid="narrator-panel">
      <header className="space-y-1">
        <div className="flex flex-wrap items-center gap-2">
          <Volume2 className="size-4 text-primary" />
          <h2 className="text-[15px] font-semibold">旁白音色</h2>
          {list && (
            <>
              <Badge variant="secondary">{list.modelLabel}</Badge>
              <Badge variant="outline">{billingLabel(list.billing)}</Badge>
            </>
          )}
        </div>
        <p className="text-xs text-muted-foreground">
          点「试听」听效果（首次约 1 分/句，之后走缓存不再扣费）；点「选用」设为旁白默认音色
        </p>
      </header>

      {shownError && <ErrorNotice size="sm">{shownError}</ErrorNotice>}
      {shownNotice && (
        <div className="rounded-md bg-muted px-3 py-2 text-xs text-muted-foreground" data-testid="narrator-notice">
          {shownNotice}
        </div>
      )}

      <div className="flex flex-wrap gap-2">
        {models === null ? (
          <LoadingState className="py-2" />
        ) : (
          models.map((m) => {
            const current = m.id === model;
            return (
              <button
                key={m.id}
                type="button"
                title={m.note}
                disabled={busy === MODEL_BUSY}
                aria-pressed={current}
                onClick={() => void switchModel(m)}
                className={cn(
                  'max-w-[280px] rounded-lg border px-3 py-2 text-left transition-colors hover:bg-accent disabled:opacity-50',
                  current && 'border-primary ring-1 ring-primary',
                )}
              >
                <span className="flex items-center gap-1.5 text-sm font-medium">
                  <Check className={cn('size-3.5', current ? 'text-primary' : 'text-muted-foreground/40')} />
                  {m.label}
                </span>
                <span className="block truncate text-xs text-muted-foreground">{m.note}</span>
              </button>
            );
          })
        )}
      </div>

      {showDialects && (
        <div className="flex flex-wrap items-center gap-1.5 text-xs">
          <span className="text-muted-foreground">试听口音：</span>
          {list!.dialects.map((d) => (
            <button
              key={d.id}
              type="button"
              aria-pressed={d.id === dialect}
              onClick={() => setDialect(d.id)}
              className={cn(
                'rounded-full border px-2.5 py-0.5 transition-colors',
                d.id === dialect ? 'border-primary bg-primary/10 text-primary' : 'hover:bg-accent',
              )}
            >
              {d.label}
            </button>
          ))}
          <span className="text-muted-foreground">（模型级口音模仿，效果会漂；要稳定方言请上传该方言的参考音频走克隆）</span>
        </div>
      )}

      {listLoading && <LoadingState label="加载音色…" className="py-6" />}
      {voices.length > 0 && (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(200px,1fr))] gap-2.5">
          {voices.map((v) => {
            const isDefault = v.voiceId === defaultVoice;
            const fetching = busy === v.voiceId;
            const isPlaying = playing === v.voiceId;
            return (
              <div
                key={v.voiceId}
                data-testid="narrator-voice"
                className={cn('space-y-2 rounded-lg border p-3', isDefault && 'border-primary ring-1 ring-primary')}
              >
                <div className="flex items-center gap-1.5">
                  {isDefault && <Check className="size-3.5 text-primary" />}
                  <span className="font-medium">{v.name}</span>
                  <Badge variant="outline">{v.gender}</Badge>
                </div>
                <p className="text-xs text-muted-foreground">
                  {v.traits}
                  <br />
                  适合：{v.bestFor}
                </p>
                <div className="flex gap-1.5">
                  <Button needsBackend size="sm" variant="outline" disabled={fetching} onClick={() => void listen(v)}>
                    {fetching ? <Loader2 className="animate-spin" /> : isPlaying ? <span aria-hidden>♪</span> : <Play />}
                    {sampled.has(v.voiceId) ? '再试听' : '试听'}
                  </Button>
                  {isDefault ? (
                    <Button size="sm" variant="secondary" disabled>
                      使用中
                    </Button>
                  ) : (
                    <Button needsBackend size="sm" disabled={busy === `pick-${v.voiceId}`} onClick={() => void choose(v)}>
                      选用
                    </Button>
                  )}
                </div>
              </div>
            );
          })}
        </div>
      )}

      <div className="flex items-start gap-2 rounded-lg border border-dashed px-3 py-2 text-xs text-muted-foreground">
        <Upload className="mt-0.5 size-3.5 shrink-0" />
        <span>
          {
            '想要「某个人的声音」或稳定的方言口音 → 在下方上传 3–15 秒清晰人声做音色克隆（说什么口音学什么口音）， 再在角色卡上绑定。内置音色与克隆音色是两套机制，可混用：旁白用内置音色，角色用克隆音色。'
          }
        </span>
      </div>
    </section>
  );
}
