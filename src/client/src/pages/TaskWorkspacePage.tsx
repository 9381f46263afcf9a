// Storyboard workspace of one task: episodes, clip cards and the production
// actions of the whole task.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { ArrowLeft, Clapperboard, Loader2, Pause, Play, ShieldAlert, Sparkles, Trash2 } from 'lucide-react';
import { AssetPickerModal, StageStepper } from '@/components/AssetPickerModal';
import { QcPanel } from '@/components/QcPanel';
import { Badge, Button, ConfirmButton, ErrorNotice, Modal, VideoPlayer } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { ASSET_NEED_KINDS, planBindProgress } from '@/lib/asset-plan';
import { batchDisplayName, batchModeLabel } from '@/lib/labels';
import { TONE_CLASSES, indexQcReport, type QcReport } from '@/lib/qc';
import type {
  AppSettings,
  AssetPlan,
  AssetList,
  Batch,
  CharacterCard,
  Clip,
  LibraryAssetType,
  VoiceSource,
} from '@/lib/types';
import { cn } from '@/lib/utils';
import { wsOn } from '@/lib/ws';
import { CastCardPicker } from './TaskWorkspacePage/CastCardPicker';
import { ClipCard, type PreviewKind } from './TaskWorkspacePage/ClipCard';
import { KeyframeAssetPicker } from './TaskWorkspacePage/KeyframeAssetPicker';
import { PlanningCard, PlanningPill } from './TaskWorkspacePage/Planning';
import {
  batchFigures,
  batchRecipeId,
  boundIds,
  buildAssetMaps,
  chainTotals,
  episodeTitle,
  findRecipe,
  isPlanning,
  mergeRecipes,
  needsPolling,
  planCastNames,
  workspaceStatusBadge,
} from './TaskWorkspacePage/workspace';

const POLL_MS = 2_500;

const enc = encodeURIComponent;

/** The header names every mode other than the two image modes text-to-video. */
function headerVisualMode(mode: string | null | undefined): string {
  return mode === 'image_motion' ? '图+运镜' : mode === 'i2v' ? '图生视频' : '文生视频';
}

type AssetMaps = ReturnType<typeof buildAssetMaps>;
const NO_MAPS: AssetMaps = { assetMap: {}, cardVoices: {} };

/** Thumbnails and card voices of what the plan binds; any failure gives empty maps. */
async function loadAssetMaps(plan: AssetPlan | null, signal: AbortSignal): Promise<AssetMaps> {
  if (!plan) return NO_MAPS;
  const ids = boundIds(plan);
  if (ids.assetIds.size === 0 && ids.cardIds.size === 0) return NO_MAPS;
  try {
    const [assets, cards] = await Promise.all([
      ids.assetIds.size > 0 ? localApi.get<AssetList>('/assets?pageSize=200', signal) : Promise.resolve(null),
      ids.cardIds.size > 0 ? localApi.get<CharacterCard[]>('/character-cards', signal) : Promise.resolve(null),
    ]);
    return buildAssetMaps(assets?.items ?? [], Array.isArray(cards) ? cards : [], ids);
  } catch {
    return NO_MAPS;
  }
}

interface Preview {
  kind: PreviewKind;
  url: string;
  name: string;
}

export function TaskWorkspacePage() {
  const { id = '' } = useParams();
  // A new task is a new page: no state of the previous one carries over.
  return <Workspace key={id} id={id} />;
}

function Workspace({ id }: { id: string }) {
  const navigate = useNavigate();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [episodeIndex, setEpisodeIndex] = useState(0);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [keyframeClip, setKeyframeClip] = useState<Clip | null>(null);
  const [needPick, setNeedPick] = useState<{ kind: LibraryAssetType; name: string } | null>(null);
  const [episodeQcOpen, setEpisodeQcOpen] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The batch and its quality report, loaded together; a failure of either fails the load.
  const loaded = useLatest(id, async (signal, key) => {
    const [b, report] = await Promise.all([
      localApi.get<Batch>(`/batches/${enc(key)}`, signal),
      localApi.get<QcReport>(`/batches/${enc(key)}/qc`, signal),
    ]);
    return { batch: b, report: report ?? null };
  });
  const batch = loaded.data?.batch ?? null;
  const qcReport = loaded.data?.report ?? null;
  const loading = loaded.data === undefined && loaded.error === null;
  const { reload, reloadSoon } = loaded;
  // A good load clears the error bar; a failed one shows over the last good state.
  useEffect(() => {
    if (loaded.data) setError(null);
  }, [loaded.data]);
  useEffect(() => {
    if (loaded.error) setError(loaded.error);
  }, [loaded.error]);

  const settings = useLatest('settings', (signal) => localApi.get<AppSettings>('/settings', signal));
  const settingsRecipes = settings.data ? (Array.isArray(settings.data.recipes) ? settings.data.recipes : []) : undefined;
  const voices = useLatest('voice-sources', (signal) => localApi.get<VoiceSource[]>('/voice-sources', signal));
  const voiceSources = useMemo(() => (Array.isArray(voices.data) ? voices.data : []), [voices.data]);

  // A planning batch without episodes settles (or is paused) with a batch event only.
  useEffect(() => {
    const offs = ['batch:updated', 'job:updated', 'clip:updated'].map((event) => wsOn(event, reloadSoon));
    return () => offs.forEach((off) => off());
  }, [reloadSoon]);

  const polling = needsPolling(batch);
  useEffect(() => {
    if (!polling) return;
    const timer = setInterval(reloadSoon, POLL_MS);
    return () => clearInterval(timer);
  }, [polling, reloadSoon]);

  // Thumbnails of the bound assets and cards, after every load that brings the plan.
  const plan = batch?.assetPlan ?? null;
  const planRef = useRef(plan);
  planRef.current = plan;
  const maps = useLatest(id, (signal) => loadAssetMaps(planRef.current, signal));
  useEffect(() => {
    if (plan) maps.reloadSoon();
  }, [plan, maps.reloadSoon]);
  const assetMap = plan ? (maps.data?.assetMap ?? NO_MAPS.assetMap) : NO_MAPS.assetMap;
  const cardVoices = plan ? (maps.data?.cardVoices ?? NO_MAPS.cardVoices) : NO_MAPS.cardVoices;

  const runAction = useCallback(
    async (request: () => Promise<unknown>, label: string) => {
      setBusy(true);
      setError(null);
      try {
        await request();
        await reload();
      } catch (e) {
        if (alive.current) setError(`${label}失败：${errorText(e)}`);
      } finally {
        if (alive.current) setBusy(false);
      }
    },
    [reload],
  );

  const recipes = useMemo(() => mergeRecipes(settingsRecipes), [settingsRecipes]);
  const qcIndex = useMemo(() => indexQcReport(qcReport), [qcReport]);

  if (loading) {
    return (
      <div className="flex flex-1 items-center justify-center gap-2 py-24 text-sm text-muted-foreground">
        <Loader2 className="size-4 animate-spin" />
        加载任务…
      </div>
    );
  }
  if (!batch) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 py-24 text-sm">
        <p className="text-muted-foreground">{error || '任务不存在'}</p>
        <Link to="/tasks" className="text-primary hover:underline">
          ← 回分镜·出片
        </Link>
      </div>
    );
  }

  const jobs = batch.jobs ?? [];
  const current = jobs.length > 0 ? Math.min(episodeIndex, jobs.length - 1) : -1;
  const episode = current >= 0 ? jobs[current] : undefined;
  const clips = episode?.clips ?? [];
  const allClipCount = jobs.reduce((n, j) => n + (j.clips ?? []).length, 0);
  const planning = isPlanning(batch);
  const producing = episode?.status === 'running';
  const editable = !producing;
  const aspect = batch.defaults?.aspectRatio || '9:16';
  const totals = chainTotals(clips);
  const castNames = planCastNames(plan);
  const jobChecks = episode ? qcIndex.byJob.get(episode.id) ?? [] : [];
  const latestJobCheck = jobChecks[jobChecks.length - 1];
  const episodeLessons = episode ? (qcReport?.lessons ?? []).filter((l) => l.scope === 'job' && l.jobId === episode.id) : [];
  const recipe = findRecipe(recipes, batchRecipeId(batch.defaults));
  const fields = recipe?.clipFields ?? [];
  const status = workspaceStatusBadge(batch.status);
  const progress = planBindProgress(plan);
  const episodeJobIds = episode ? { jobIds: [episode.id] } : {};
  const batchPath = `/batches/${enc(id)}`;

  const post = (path: string, body: unknown = {}) => () => localApi.post(path, body);

  const remove = async () => {
    setDeleting(true);
    try {
      await localApi.delete(batchPath);
      navigate('/tasks', { replace: true });
    } catch (e) {
      if (!alive.current) return;
      setError(errorText(e));
      setDeleting(false);
    }
  };

  // A direct save settles once the saved state is on screen, so an edit box can let go of its text.
  const saveClip = async (clip: Clip, body: unknown) => {
    await localApi.patch(`/batches/clips/${enc(clip.id)}`, body);
    await reload();
  };
  const saveMotion = (clip: Clip, motion: string) =>
    saveClip(clip, { motion }).catch((e: unknown) => alive.current && setError(`保存运镜失败：${errorText(e)}`));

  const bindNeed = (kind: LibraryAssetType, name: string, value: string | string[]) => {
    if (kind === 'character') {
      void runAction(() => localApi.patch(`${batchPath}/asset-plan`, { cast: { ...(plan?.cast ?? {}), [name]: value } }), '更换角色');
    } else {
      void runAction(() => localApi.patch(`${batchPath}/asset-plan`, { bound: { ...(plan?.bound ?? {}), [name]: value } }), '更换素材');
    }
  };

  const spin = (icon: ReactNode) => (busy ? <Loader2 className="animate-spin" /> : icon);
  const hasClips = clips.length > 0;
  const otherEpisodeHasClips = jobs.some((j, i) => i !== current && (j.clips ?? []).length > 0);
  const showExplain = clips.some((c) => c.visualMode === 'i2v' || c.visualMode === 't2v');

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="task-workspace">
      {/* Header */}
      <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-4 py-2.5">
        <Button variant="ghost" size="icon" className="size-8" aria-label="返回" onClick={() => navigate('/tasks')}>
          <ArrowLeft />
        </Button>
        <h1 className="max-w-[280px] truncate text-base font-semibold" title={batchDisplayName(batch.name)}>
          {batchDisplayName(batch.name)}
        </h1>
        <span data-testid="status-badge" className={cn('rounded-md border px-2 py-0.5 text-[12px] font-medium', TONE_CLASSES[status.tone])}>
          {status.label}
        </span>
        {recipe && (
          <Badge variant="secondary" title={recipe.description} data-testid="recipe-badge">
            {recipe.name}
          </Badge>
        )}
        <Badge>{batchModeLabel(batch.defaults?.mode)}</Badge>
        {batch.defaults?.style ? <Badge title={batch.defaults.style}>{batch.defaults.style.slice(0, 14)}…</Badge> : null}
        <span className="text-xs text-muted-foreground">
          {headerVisualMode(batch.defaults?.visualMode)}
          {' · '}
          {batch.defaults?.resolution?.width}×{batch.defaults?.resolution?.height}
        </span>
        <span className="ml-auto text-xs tabular-nums text-muted-foreground" data-testid="batch-figures">
          {batchFigures(batch)}
        </span>
        {planning && <PlanningPill />}
        <div className="flex flex-wrap items-center gap-1.5">
          {batch.status === 'running' && (
            <Button variant="outline" size="sm" disabled={busy} onClick={() => void runAction(post(`${batchPath}/cancel`), '暂停')}>
              {spin(<Pause />)}
              暂停
            </Button>
          )}
          {batch.status === 'running' && episode?.status === 'ready' && hasClips && (
            <Button size="sm" disabled={busy || planning} onClick={() => void runAction(post(`${batchPath}/start`, { jobIds: [episode.id] }), '本集开跑')}>
              {spin(<Play />)}
              本集开跑
            </Button>
          )}
          {batch.status !== 'running' && (
            <Button size="sm" disabled={busy || planning || !hasClips} onClick={() => void runAction(post(`${batchPath}/start`), '开跑')}>
              {spin(<Play />)}
              一键出片
            </Button>
          )}
          <Button
            variant="outline"
            size="sm"
            title="不重新生成片段，直接用现有片段重出一遍成片（改字幕样式 / BGM / 音轨策略后用）"
            disabled={busy || planning || !hasClips}
            onClick={() => void runAction(post(`${batchPath}/assemble`), '重新合片')}
          >
            {spin(<Clapperboard />)}
            重新合片
          </Button>
          <ConfirmButton
            variant="outline"
            size="sm"
            title="重新拆解文案为分镜（会覆盖现有片段，请先确认）"
            armedTitle={`重新生成会删掉现有的 ${jobs.length} 集分镜、${allClipCount} 个片段，以及它们的图片、视频和所有编辑`}
            armedChildren={
              <>
                <Sparkles />
                覆盖 {allClipCount} 个片段？再点一次
              </>
            }
            requireConfirm={allClipCount > 0}
            disabled={busy || planning}
            onConfirm={() => void runAction(post(`${batchPath}/plan`, { force: true }), '重新生成分镜')}
          >
            {planning ? <Loader2 className="animate-spin" /> : <Sparkles />}
            {planning ? '生成中…' : '重新生成分镜'}
          </ConfirmButton>
          <ConfirmButton
            variant="ghost"
            size="sm"
            idleClassName="text-muted-foreground hover:text-destructive"
            title="删除该任务及其生成的图片 / 视频 / 音频"
            armedChildren={
              <>
                <Trash2 />
                确认删除？再点一次
              </>
            }
            disabled={deleting}
            onConfirm={() => void remove()}
          >
            {deleting ? <Loader2 className="animate-spin" /> : <Trash2 />}
            删除任务
          </ConfirmButton>
        </div>
      </div>

      {/* Stage row */}
      <div className="flex shrink-0 items-center gap-3 border-b px-4 py-1.5">
        <StageStepper
          current="produce"
          hrefFor={(stage) => (stage === 'feed' ? '/console' : stage === 'prep' ? `/prep/${id}` : stage === 'done' ? '/results' : null)}
        />
        {progress.total > 0 && (
          <span className="ml-auto text-xs text-muted-foreground">
            素材筹备 {progress.bound}/{progress.total} · 点「筹备」可回去补
          </span>
        )}
      </div>

      {error && (
        <div className="shrink-0 px-4 pt-2">
          <ErrorNotice size="sm">
            <span className="flex items-start gap-2">
              <span className="min-w-0 flex-1" data-testid="workspace-error">
                {error}
              </span>
              <button type="button" aria-label="关闭错误" className="shrink-0 leading-none" onClick={() => setError(null)}>
                ✕
              </button>
            </span>
          </ErrorNotice>
        </div>
      )}

      {jobs.length > 1 && (
        <div className="flex shrink-0 gap-1 overflow-x-auto border-b px-4 py-1.5" role="tablist">
          {jobs.map((job, i) => (
            <button
              key={job.id}
              type="button"
              role="tab"
              aria-selected={i === current}
              className={cn(
                'max-w-[180px] shrink-0 truncate rounded-md px-3 py-1 text-xs transition-colors',
                i === current ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-accent',
              )}
              onClick={() => setEpisodeIndex(i)}
            >
              {episodeTitle(job, i)}
            </button>
          ))}
        </div>
      )}

      {/* One scroller per episode: another episode opens at its first clip, not at the offset read to in the last. */}
      <div key={episode?.id ?? ''} className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
        {!hasClips ? (
          planning && !episode?.error ? (
            <div className="py-10">
              <PlanningCard />
            </div>
          ) : (
            <div className="flex flex-col items-center gap-2 py-16 text-center text-sm" data-testid="empty-episode">
              <Clapperboard className="size-10 text-muted-foreground/60" strokeWidth={1.5} />
              {episode?.error ? (
                <>
                  <div className="font-medium">{episodeTitle(episode, current)}分镜生成失败</div>
                  <div className="text-xs text-red-600 dark:text-red-400">{episode.error.message || episode.error.code}</div>
                </>
              ) : (
                <div className="font-medium">分镜还没生成</div>
              )}
              {otherEpisodeHasClips && <div className="text-xs text-muted-foreground">其他集已有分镜，可切上方标签查看</div>}
              <Button size="sm" className="mt-2" disabled={busy || planning} onClick={() => void runAction(post(`${batchPath}/plan`, episodeJobIds), '生成分镜')}>
                {spin(<Sparkles />)}
                {episode?.error ? '只重规划本集' : '生成本集分镜'}
              </Button>
            </div>
          )
        ) : (
          <div className="space-y-3">
            {latestJobCheck && !latestJobCheck.passed && (
              <div data-testid="episode-qc-bar" className="flex items-center gap-2 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-xs text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300">
                <ShieldAlert className="size-4 shrink-0" />
                <span className="flex-1">
                  成片质检发现 {(latestJobCheck.violations ?? []).filter((v) => v.blocking).length} 项阻断级违规（共 {(latestJobCheck.violations ?? []).length} 项）—— 已标记需人工复核，未自动返工。
                </span>
                <Button variant="outline" size="sm" className="h-7" onClick={() => setEpisodeQcOpen(true)}>
                  查看详情
                </Button>
              </div>
            )}
            {showExplain && (
              <p className="rounded-lg bg-muted/50 px-3 py-2 text-[11px] leading-relaxed text-muted-foreground">
                帧链·关键帧 = <b className="text-foreground">每镜的首帧画面</b>： 链首镜是 AI 参考板（角色定妆 + 场景/服装/道具融合出的开场帧）；
                <b className="text-foreground">续接镜的首帧 = 上一镜的末帧</b>（同链画面无缝续拍，上一镜收在哪、这一镜就从哪开始），末尾镜的末帧再接下一链 —— 依次衔接成片。
                续接镜自己也可重出参考板作提示参考，但首帧始终以上镜末帧为准。
              </p>
            )}
            <div className="flex items-baseline gap-2">
              <h2 className="text-sm font-semibold">
                分镜 <span className="text-muted-foreground">{clips.length} 片段</span>
              </h2>
              <span className="ml-auto text-[11px] text-muted-foreground">上排看画面 · 下排改剧本 · 悬停可放大</span>
            </div>
            {clips.map((clip, i) => (
              <ClipCard
                key={clip.id}
                clip={clip}
                aspect={aspect}
                prevClip={i > 0 ? clips[i - 1] : undefined}
                chainTotal={clip.chainId ? totals.get(clip.chainId) ?? 0 : 0}
                editable={editable}
                producing={producing}
                busy={busy}
                fields={fields}
                castNames={castNames}
                plan={plan}
                assetMap={assetMap}
                voiceSources={voiceSources}
                cardVoiceMap={cardVoices}
                qcEntry={qcIndex.byClip.get(clip.id)}
                onEditText={(text) => saveClip(clip, { text })}
                onEditMotion={(motion) => void saveMotion(clip, motion)}
                onEditDuration={(durationMs) => saveClip(clip, { durationMs })}
                onEditField={(key, value) => saveClip(clip, { data: { [key]: value } })}
                onRewrite={() => void runAction(post('/batches/clips/rewrite', { jobId: clip.jobId, clipIds: [clip.id] }), 'AI 重写')}
                onImage={() => void runAction(post(`/batches/clips/${enc(clip.id)}/image`), '生成图片')}
                onPickAsset={() => setKeyframeClip(clip)}
                onPickNeed={(kind, name) => setNeedPick({ kind, name })}
                onVideo={() => void runAction(post(`/batches/clips/${enc(clip.id)}/video`), '生成视频')}
                onShowQc={() => navigate(`/clips/${enc(id)}?clip=${enc(clip.id)}`)}
                onPreview={(kind, url, name) => setPreview({ kind, url, name })}
              />
            ))}
          </div>
        )}
      </div>

      {preview && (
        <Modal title={preview.name} width="3xl" onClose={() => setPreview(null)}>
          <div className="flex justify-center" data-testid="media-preview">
            {preview.kind === 'image' ? (
              <img src={preview.url} alt={preview.name} className="max-h-[70vh] object-contain" />
            ) : (
              <VideoPlayer key={preview.url} src={preview.url} controls autoPlay className="max-h-[70vh]" />
            )}
          </div>
        </Modal>
      )}

      {episodeQcOpen && episode && latestJobCheck && (
        <QcPanel
          title={`成片质检详情 · ${episode.title || (episode.topic ?? '').slice(0, 12)}`}
          history={jobChecks}
          lessons={episodeLessons}
          onClose={() => setEpisodeQcOpen(false)}
        />
      )}

      {keyframeClip && (
        <KeyframeAssetPicker
          clip={keyframeClip}
          onClose={() => setKeyframeClip(null)}
          onPicked={(path) => {
            const clip = keyframeClip;
            void runAction(async () => {
              // Only the one key: the back end keeps the clip's other data as stored.
              await localApi.patch(`/batches/clips/${enc(clip.id)}`, { data: { keyframeSource: `asset:${path}` } });
              await localApi.post(`/batches/clips/${enc(clip.id)}/image`, {});
            }, '设为关键帧');
          }}
        />
      )}

      {needPick &&
        (needPick.kind === 'character' ? (
          <CastCardPicker
            needName={needPick.name}
            initialCardId={plan?.cast?.[needPick.name] ?? ''}
            onClose={() => setNeedPick(null)}
            onConfirm={(cardId) => bindNeed('character', needPick.name, cardId)}
          />
        ) : (
          <AssetPickerModal
            type={needPick.kind}
            needName={needPick.name}
            max={ASSET_NEED_KINDS[needPick.kind].max}
            initial={plan?.bound?.[needPick.name] ?? []}
            onClose={() => setNeedPick(null)}
            onConfirm={(ids) => {
              const pick = needPick;
              setNeedPick(null);
              bindNeed(pick.kind, pick.name, ids);
            }}
          />
        ))}
    </div>
  );
}
