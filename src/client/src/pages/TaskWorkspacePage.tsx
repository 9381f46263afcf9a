// Storyboard workspace of one task: episodes, clip cards and the production
// actions of the whole task.

import { useCallback, useMemo, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { useRouteHeading } from '@/app/routeFocus';
import { AssetPickerModal, StageStepper } from '@/components/AssetPickerModal';
import { EpisodeTabs } from '@/components/EpisodeTabs';
import { QcPanel } from '@/components/QcPanel';
import { ErrorNotice, LoadingState, Modal, VideoPlayer } from '@/components/ui';
import { useAction } from '@/hooks/useAction';
import { useErrorBar } from '@/hooks/useErrorBar';
import { useCurrentTask } from '@/hooks/useTaskState';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { ASSET_NEED_KINDS, planBindProgress } from '@/lib/asset-plan';
import { indexQcReport } from '@/lib/qc';
import type { Clip, LibraryAssetType } from '@/lib/types';
import { CastCardPicker } from './TaskWorkspacePage/CastCardPicker';
import { ClipCard } from './TaskWorkspacePage/ClipCard';
import type { PreviewKind } from './TaskWorkspacePage/clipCard';
import { EmptyEpisode } from './TaskWorkspacePage/EmptyEpisode';
import { KeyframeAssetPicker } from './TaskWorkspacePage/KeyframeAssetPicker';
import { EpisodeQcBar, FrameChainNote } from './TaskWorkspacePage/StoryboardNotes';
import { WorkspaceHeader } from './TaskWorkspacePage/WorkspaceHeader';
import { fieldEdit, patchClip, textEdit } from './TaskWorkspacePage/clipSave';
import { useWorkspaceData } from './TaskWorkspacePage/useWorkspaceData';
import { batchRecipeId, chainTotals, episodeTitle, findRecipe, isPlanning, planCastNames } from './TaskWorkspacePage/workspace';

const enc = encodeURIComponent;

interface Preview {
  kind: PreviewKind;
  url: string;
  name: string;
}

/** The pane is headed while the task loads, so the focus lands on it with the route; the task's name takes over. */
function WorkspaceLoading() {
  const heading = useRouteHeading();
  return (
    <div className="flex flex-1 flex-col">
      <h2 ref={heading} tabIndex={-1} className="sr-only">
        加载任务…
      </h2>
      <LoadingState label="加载任务…" className="flex-1" />
    </div>
  );
}

export function TaskWorkspacePage() {
  const { id = '' } = useParams();
  // A new task is a new page: no state of the previous one carries over.
  return <Workspace key={id} id={id} />;
}

function Workspace({ id }: { id: string }) {
  const navigate = useNavigate();
  const isShown = useCurrentTask(id);
  const { loaded, batch, report: qcReport, recipes, voiceSources, assetMap, cardVoices } = useWorkspaceData(id);
  const [episodeIndex, setEpisodeIndex] = useState(0);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [keyframeClip, setKeyframeClip] = useState<Clip | null>(null);
  const [needPick, setNeedPick] = useState<{ kind: LibraryAssetType; name: string } | null>(null);
  const [episodeQcOpen, setEpisodeQcOpen] = useState(false);

  const { text: error, say } = useErrorBar(loaded);

  const loading = loaded.data === undefined && loaded.error === null;
  const { reload } = loaded;

  const action = useAction(say);
  const { run } = action;
  const busy = action.pending;
  const runAction = useCallback(
    (request: () => Promise<unknown>, label: string) =>
      run(async () => {
        await request();
        await reload();
      }, label),
    [run, reload],
  );

  const qcIndex = useMemo(() => indexQcReport(qcReport), [qcReport]);

  if (loading) return <WorkspaceLoading />;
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

  const plan = batch.assetPlan ?? null;
  const jobs = batch.jobs ?? [];
  const current = jobs.length > 0 ? Math.min(episodeIndex, jobs.length - 1) : -1;
  const episode = current >= 0 ? jobs[current] : undefined;
  const clips = episode?.clips ?? [];
  const planning = isPlanning(batch);
  const producing = episode?.status === 'running';
  const aspect = batch.defaults?.aspectRatio || '9:16';
  const totals = chainTotals(clips);
  const castNames = planCastNames(plan);
  const jobChecks = episode ? (qcIndex.byJob.get(episode.id) ?? []) : [];
  const latestJobCheck = jobChecks[jobChecks.length - 1];
  const episodeLessons = episode ? (qcReport?.lessons ?? []).filter((l) => l.scope === 'job' && l.jobId === episode.id) : [];
  const recipe = findRecipe(recipes, batchRecipeId(batch.defaults));
  const fields = recipe?.clipFields ?? [];
  const progress = planBindProgress(plan);
  const batchPath = `/batches/${enc(id)}`;

  const post = (path: string, body: unknown = {}) => () => localApi.post(path, body);

  const remove = async () => {
    setDeleting(true);
    try {
      await localApi.delete(batchPath);
      // Only while the user is still here: a late answer must not pull them back.
      if (isShown(id)) navigate('/tasks', { replace: true });
    } catch (e) {
      say(errorText(e));
      setDeleting(false);
    }
  };

  // A direct save settles once the saved state is on screen, so an edit box can let go of its text.
  // A save refused over a change made elsewhere settles at once: that change's event reloads.
  const saveClip = async (clip: Clip, body: object) => {
    const outcome = await patchClip(clip.id, body);
    if (outcome === undefined) await reload();
    return outcome;
  };
  const saveMotion = (clip: Clip, motion: string) =>
    saveClip(clip, { motion }).catch((e: unknown) => say(`保存运镜失败：${errorText(e)}`));

  const bindNeed = (kind: LibraryAssetType, name: string, value: string | string[]) => {
    if (kind === 'character') {
      void runAction(() => localApi.patch(`${batchPath}/asset-plan`, { cast: { ...(plan?.cast ?? {}), [name]: value } }), '更换角色');
    } else {
      void runAction(() => localApi.patch(`${batchPath}/asset-plan`, { bound: { ...(plan?.bound ?? {}), [name]: value } }), '更换素材');
    }
  };

  const hasClips = clips.length > 0;
  const otherEpisodeHasClips = jobs.some((j, i) => i !== current && (j.clips ?? []).length > 0);
  const showExplain = clips.some((c) => c.visualMode === 'i2v' || c.visualMode === 't2v');

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="task-workspace">
      <WorkspaceHeader
        batch={batch}
        recipe={recipe}
        episode={episode}
        planning={planning}
        busy={busy}
        deleting={deleting}
        onBack={() => navigate('/tasks')}
        onPause={() => void runAction(post(`${batchPath}/cancel`), '暂停')}
        onStartEpisode={() => episode && void runAction(post(`${batchPath}/start`, { jobIds: [episode.id] }), '本集开跑')}
        onStartAll={() => void runAction(post(`${batchPath}/start`), '开跑')}
        onAssemble={() => void runAction(post(`${batchPath}/assemble`), '重新合片')}
        onReplan={() => void runAction(post(`${batchPath}/plan`, { force: true }), '重新生成分镜')}
        onDelete={() => void remove()}
      />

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
              <button type="button" aria-label="关闭错误" className="shrink-0 leading-none" onClick={() => say(null)}>
                ✕
              </button>
            </span>
          </ErrorNotice>
        </div>
      )}

      <EpisodeTabs
        jobs={jobs}
        current={current}
        onSelect={setEpisodeIndex}
        label={episodeTitle}
        className="shrink-0 border-b px-4 py-1.5"
        tabClassName="max-w-[180px] truncate px-3"
      />

      {/* One scroller per episode: another episode opens at its first clip, not at the offset read to in the last. */}
      <div key={episode?.id ?? ''} className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
        {!hasClips ? (
          <EmptyEpisode
            episode={episode}
            position={current}
            planning={planning}
            busy={busy}
            othersHaveClips={otherEpisodeHasClips}
            onPlan={() => void runAction(post(`${batchPath}/plan`, episode ? { jobIds: [episode.id] } : {}), '生成分镜')}
          />
        ) : (
          <div className="space-y-3">
            {latestJobCheck && !latestJobCheck.passed && <EpisodeQcBar check={latestJobCheck} onOpen={() => setEpisodeQcOpen(true)} />}
            {showExplain && <FrameChainNote />}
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
                chainTotal={clip.chainId ? (totals.get(clip.chainId) ?? 0) : 0}
                editable={!producing}
                producing={producing}
                busy={busy}
                fields={fields}
                castNames={castNames}
                plan={plan}
                assetMap={assetMap}
                voiceSources={voiceSources}
                cardVoiceMap={cardVoices}
                qcEntry={qcIndex.byClip.get(clip.id)}
                onEditText={(text, base) => saveClip(clip, textEdit(text, base))}
                onEditMotion={(motion) => void saveMotion(clip, motion)}
                onEditDuration={(durationMs) => saveClip(clip, { durationMs })}
                onEditField={(key, value, base) => saveClip(clip, fieldEdit(key, value, base))}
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
