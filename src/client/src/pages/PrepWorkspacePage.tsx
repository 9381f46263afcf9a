// Preparation workspace of one task: bind every need of its asset plan to
// library material, audit and auto-fix the preparation, bind a lip-sync
// audio, then start production.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { FileAudio, Loader2, Play, Sparkles, Upload, WandSparkles, X } from 'lucide-react';
import { AssetPickerModal, StageStepper, assetTiles, type StageId } from '@/components/AssetPickerModal';
import { CastBinder } from '@/components/CastBinder';
import { ImageLightbox } from '@/components/ImageLightbox';
import { useGenerationJobs } from '@/components/useGenerationJobs';
import { Badge, Button, LoadingState, batchStatusStyle } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { useCurrentTask } from '@/hooks/useTaskState';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import {
  ASSET_NEED_KEYS,
  ASSET_NEED_KINDS,
  autoBindAssetsByName,
  autoBindCastByName,
  planBindProgress,
  type AssetNeedKind,
} from '@/lib/asset-plan';
import type { Asset, AssetList, Batch, CharacterCard, GenerationJob, LipSyncAudio } from '@/lib/types';
import { wsOn } from '@/lib/ws';
import { AuditDialog, type FixProgress } from './PrepWorkspacePage/AuditDialog';
import { NeedCard } from './PrepWorkspacePage/NeedCard';
import { usePrepListLink } from './PrepPage/workspaceLink';
import {
  baseName,
  canProduce,
  failureText,
  fixLabel,
  fixesOf,
  settledFailureText,
  statusLine,
  type AuditReport,
  type LibraryByKind,
} from './PrepWorkspacePage/prepRules';

const enc = encodeURIComponent;
const AUDIO_ACCEPT = 'audio/*,.mp3,.wav,.m4a,.aac,.flac,.ogg';
const BATCH_EVENTS = ['batch:updated', 'job:updated'] as const;

interface LibraryData {
  cards: { id: string; name: string }[];
  library: LibraryByKind;
}

async function loadLibraryData(signal: AbortSignal): Promise<LibraryData> {
  const [cardList, ...perKind] = await Promise.all([
    localApi.get<CharacterCard[]>('/character-cards', signal),
    ...ASSET_NEED_KEYS.map((kind) => localApi.get<AssetList>(`/assets?type=${kind}&pageSize=100`, signal)),
  ]);
  return {
    cards: (Array.isArray(cardList) ? cardList : []).map((c) => ({ id: c.id, name: c.name })),
    library: Object.fromEntries(ASSET_NEED_KEYS.map((kind, i) => [kind, assetTiles(perKind[i]?.items)])),
  };
}

const EMPTY_LIBRARY: LibraryData = { cards: [], library: {} };

export function PrepWorkspacePage() {
  const { id = '' } = useParams();
  // Everything shown here belongs to one task (report, fix run, generating
  // and busy flags, dialogs): another task starts with a fresh workspace, and
  // what the left one still receives goes nowhere.
  return <PrepWorkspace key={id} id={id} />;
}

function PrepWorkspace({ id }: { id: string }) {
  const navigate = useNavigate();
  const isCurrent = useCurrentTask(id);
  const batchLoad = useLatest(id, (signal) => localApi.get<Batch>(`/batches/${enc(id)}`, signal));
  const libraryLoad = useLatest('library', loadLibraryData);
  const batch = batchLoad.data ?? null;
  const { cards, library } = libraryLoad.data ?? EMPTY_LIBRARY;
  const libraryLoaded = libraryLoad.data !== undefined;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [pickerTarget, setPickerTarget] = useState<{ kind: AssetNeedKind; needName: string } | null>(null);
  const [report, setReport] = useState<AuditReport | null>(null);
  const [auditLoading, setAuditLoading] = useState(false);
  const [fixing, setFixing] = useState(false);
  const [fixProgress, setFixProgress] = useState<FixProgress | null>(null);
  const [generating, setGenerating] = useState<ReadonlySet<string>>(new Set());
  const [lightboxSrc, setLightboxSrc] = useState<string | null>(null);
  const [audioBusy, setAudioBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const autoBindDecided = useRef(false);

  const { mutate: setBatch, reloadSoon: reloadBatch } = batchLoad;
  const { reload: reloadLibrary, reloadSoon: reloadLibrarySoon } = libraryLoad;

  /** Every reply that carries this task replaces the task shown. */
  const acceptBatch = useCallback(
    (next: Batch | null | undefined) => {
      if (next && next.id === id) setBatch(next);
    },
    [id, setBatch],
  );

  useEffect(() => {
    const offs = BATCH_EVENTS.map((event) => wsOn(event, reloadBatch));
    return () => offs.forEach((off) => off());
  }, [reloadBatch]);

  // The list beside shows the same figures as this page.
  const listLink = usePrepListLink();
  useEffect(() => {
    if (batch) listLink?.showTask(batch);
  }, [batch, listLink]);

  const onSettled = useCallback(
    (failed: GenerationJob[]) => {
      reloadBatch();
      reloadLibrarySoon();
      if (failed.length > 0) setError(settledFailureText(failed));
    },
    [reloadBatch, reloadLibrarySoon],
  );
  const poller = useGenerationJobs({ batchId: id, onSettled });

  // First automatic binding by name, once per opening of a task whose plan is untouched.
  useEffect(() => {
    const plan = batch?.assetPlan;
    if (!batch || !plan || !libraryLoaded || autoBindDecided.current) return;
    autoBindDecided.current = true;
    if (Object.keys(plan.bound ?? {}).length > 0 || Object.keys(plan.cast ?? {}).length > 0) return;
    const bound = autoBindAssetsByName(plan.needs, library);
    const cast = autoBindCastByName(plan.needs?.character ?? [], cards);
    if (Object.keys(bound).length === 0 && Object.keys(cast).length === 0) return;
    localApi
      .patch<Batch>(`/batches/${enc(batch.id)}/asset-plan`, { bound, cast })
      .then(acceptBatch)
      .catch(() => {});
  }, [batch, libraryLoaded, library, cards, acceptBatch]);

  /** Binds, re-plan and start: one at a time, failures shown in the footer. */
  const runBusy = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  if (!batch) {
    // Only the first load reports; a failed reload keeps what is shown.
    const loadError = error ?? batchLoad.error ?? libraryLoad.error;
    return loadError ? (
      <p className="whitespace-pre-line p-5 text-sm text-destructive">{loadError}</p>
    ) : (
      <LoadingState label="加载筹备清单…" />
    );
  }

  const plan = batch.assetPlan ?? null;
  const progress = planBindProgress(plan);
  const hasNeeds = progress.total > 0;
  const characterNeeds = plan?.needs?.character ?? [];
  const boundMap = plan?.bound ?? {};
  const status = batchStatusStyle(batch.status);
  const producible = canProduce(batch.status);
  const planning = batch.status === 'planning';
  const jobs = batch.jobs ?? [];
  const runningAssets = poller.runningKeys('asset');
  const isGenerating = (name: string) => generating.has(name) || runningAssets.has(name);
  const lipSync = batch.defaults?.lipSyncAudio;
  const hasAudio = !!lipSync?.path;

  const patchPlan = (body: Record<string, unknown>) =>
    localApi.patch<Batch>(`/batches/${enc(batch.id)}/asset-plan`, body).then(acceptBatch);

  const confirmPicker = (ids: string[]) => {
    const target = pickerTarget;
    setPickerTarget(null);
    if (!target) return;
    void runBusy(() => patchPlan({ bound: { ...boundMap, [target.needName]: ids } }));
  };

  const bindCast = (cast: Record<string, string>) => runBusy(() => patchPlan({ cast }));

  const generate = async (kind: AssetNeedKind, needName: string) => {
    setGenerating((prev) => new Set(prev).add(needName));
    setError(null);
    try {
      const reply = await localApi.post<{ batch: Batch }>(
        `/batches/${enc(batch.id)}/asset-plan/gen/${enc(needName)}`,
        { kind },
      );
      acceptBatch(reply?.batch);
      await reloadLibrary();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setGenerating((prev) => {
        const next = new Set(prev);
        next.delete(needName);
        return next;
      });
    }
  };

  const audit = async () => {
    setAuditLoading(true);
    try {
      setReport(await localApi.get<AuditReport>(`/batches/${enc(batch.id)}/audit`));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setAuditLoading(false);
    }
  };

  const runFixes = async () => {
    const fixes = fixesOf(report);
    if (fixes.length === 0) return;
    setFixing(true);
    setError(null);
    setFixProgress({ current: 1, total: fixes.length, label: '准备中…' });
    let taskId = batch.id;
    try {
      for (let i = 0; i < fixes.length; i++) {
        const fix = fixes[i];
        setFixProgress({ current: i + 1, total: fixes.length, label: fixLabel(fix, cards) });
        if (fix.action === 'regen_cast_ref') {
          const next = await localApi.post<Batch>(`/batches/${enc(taskId)}/cast-refs/${enc(String(fix.cardId))}`, {});
          acceptBatch(next);
          taskId = next?.id ?? taskId;
        } else if (fix.action === 'gen_asset') {
          const reply = await localApi.post<{ batch: Batch }>(
            `/batches/${enc(taskId)}/asset-plan/gen/${enc(String(fix.needName))}`,
            { kind: fix.kind },
          );
          acceptBatch(reply?.batch);
          taskId = reply?.batch?.id ?? taskId;
          await reloadLibrary();
        }
      }
      setReport(await localApi.get<AuditReport>(`/batches/${enc(taskId)}/audit`));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setFixing(false);
      setFixProgress(null);
    }
  };

  const uploadAudio = async (file: File) => {
    if (audioBusy) return;
    setAudioBusy(true);
    setError(null);
    try {
      const form = new FormData();
      form.append('file', file);
      const asset = await localApi.upload<Asset>(`/assets/upload?type=bgm&name=${enc(baseName(file.name))}`, form);
      const stored = asset?.files?.[0];
      if (!stored?.path) throw new Error('上传成功但素材库未返回文件路径');
      const audio: LipSyncAudio = {
        path: stored.path,
        name: file.name,
        sizeBytes: file.size,
        mimeType: file.type || stored.mimeType,
      };
      acceptBatch(await localApi.patch<Batch>(`/batches/${enc(batch.id)}`, { defaults: { lipSyncAudio: audio } }));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setAudioBusy(false);
      // Emptied so the same file can be chosen again.
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  const removeAudio = async () => {
    if (audioBusy) return;
    setAudioBusy(true);
    setError(null);
    try {
      acceptBatch(await localApi.patch<Batch>(`/batches/${enc(batch.id)}`, { defaults: { lipSyncAudio: null } }));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setAudioBusy(false);
    }
  };

  const replan = () =>
    runBusy(async () => acceptBatch(await localApi.post<Batch>(`/batches/${enc(batch.id)}/plan`, { force: true })));

  const start = (skip: boolean) =>
    runBusy(async () => {
      if (skip) await localApi.patch(`/batches/${enc(batch.id)}/asset-plan`, { skipped: true });
      await localApi.post(`/batches/${enc(batch.id)}/start`, {});
      if (isCurrent(batch.id)) navigate(`/tasks/${batch.id}`);
    });

  const hrefFor = (stage: StageId) =>
    stage === 'feed' ? '/console' : stage === 'produce' ? `/tasks/${batch.id}` : stage === 'done' ? '/results' : null;

  const reasonFailed = failureText(batch);
  const summary = report?.summary;

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="prep-workspace">
      <header className="flex shrink-0 flex-wrap items-center gap-x-3 gap-y-2 border-b px-5 py-3">
        {/* Its own line when the stepper leaves no room for the name (narrow windows). */}
        <div className="flex min-w-0 flex-[1_1_18rem] items-center gap-2">
          <h2 className="truncate text-base font-semibold">{batch.name || '未命名任务'}</h2>
          <Badge className={status.className}>{status.label}</Badge>
          <span className="truncate text-xs text-muted-foreground">
            {jobs.length > 1 ? `${jobs.length} 集` : '单条'} · {jobs[0]?.title || '（未命名分镜）'}
          </span>
        </div>
        <StageStepper current="prep" hrefFor={hrefFor} />
      </header>

      <div className="min-h-0 flex-1 space-y-5 overflow-y-auto px-5 py-4">
        {planning && hasNeeds && (
          <div className="flex items-start gap-2 rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-700">
            <Loader2 className="mt-0.5 size-3.5 shrink-0 animate-spin" />
            <p>
              <b>清单还在补充中（当前 {progress.total} 项）</b>
              —— 分镜按集生成，后续集数完成后会继续追加需求项，本页会自动刷新。
              <b>规划结束前先不要按这份清单下结论。</b>
            </p>
          </div>
        )}

        {!hasNeeds ? (
          <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed px-6 py-12 text-center">
            {planning ? (
              <>
                <Loader2 className="size-6 animate-spin text-muted-foreground" />
                <p className="text-sm">分镜还在生成，素材清单稍后自动出现</p>
                <p className="text-xs text-muted-foreground">模型偶尔要重试一两分钟，页面会自动刷新</p>
              </>
            ) : (
              <>
                <WandSparkles className="size-6 text-muted-foreground" />
                <p className="text-sm">
                  {batch.status === 'failed'
                    ? '这一版规划失败了 —— 原文可能过长或模型返回异常，重来一次通常就好'
                    : '这一版规划没给出素材清单 —— 可以直接开生产，也可以重新规划一次'}
                </p>
                {reasonFailed && <p className="max-w-full truncate text-xs text-destructive">{reasonFailed}</p>}
                <Button size="sm" variant="outline" disabled={busy} onClick={() => void replan()}>
                  {busy && <Loader2 className="animate-spin" />}
                  重新规划
                </Button>
              </>
            )}
          </div>
        ) : (
          <>
            <p className="text-sm leading-relaxed text-muted-foreground">
              AI 拆完分镜给出这份清单 —— 它决定这条视频的画面能不能前后一致。
              <b className="text-foreground">「角色」要落实成角色卡</b>
              （AI 已经认出谁在第几镜出场）， 其余四类直接挑素材库的图。能匹配到的已自动落实（可换），缺的补上，
              <b className="text-foreground">没备齐也能直接开生产</b>，只是画面一致性会打折。
            </p>

            <div className="flex flex-wrap items-center gap-3">
              <Button size="sm" variant="outline" disabled={auditLoading} onClick={() => void audit()}>
                {auditLoading ? <Loader2 className="animate-spin" /> : <Sparkles />}
                AI 质检
              </Button>
              {summary && (
                <span className="text-xs" data-testid="audit-summary">
                  {summary.errors > 0 && <span className="text-red-700">{summary.errors} 阻断</span>}
                  {summary.errors > 0 && summary.warnings > 0 && ' · '}
                  {summary.warnings > 0 && <span className="text-amber-700">{summary.warnings} 建议优化</span>}
                  {summary.errors === 0 && summary.warnings === 0 && <span className="text-emerald-700">全部通过</span>}
                </span>
              )}
            </div>

            <section className="rounded-lg border px-3 py-2.5" data-testid="lip-sync">
              <div className="flex items-center gap-2">
                <FileAudio className="size-4 text-muted-foreground" />
                <span className="text-sm font-semibold">演唱音频 · 对口型</span>
                <Badge variant="secondary">可选</Badge>
                <div className="ml-auto">
                  {hasAudio ? (
                    <Button size="sm" variant="ghost" disabled={audioBusy} onClick={() => void removeAudio()}>
                      {audioBusy ? <Loader2 className="animate-spin" /> : <X />}
                      解绑
                    </Button>
                  ) : (
                    <Button size="sm" variant="outline" disabled={audioBusy} onClick={() => fileInput.current?.click()}>
                      {audioBusy ? <Loader2 className="animate-spin" /> : <Upload />}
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
                      if (file) void uploadAudio(file);
                    }}
                  />
                </div>
              </div>
              {hasAudio ? (
                <p className="mt-1.5 text-xs text-muted-foreground">
                  已绑定：<span className="text-foreground">{lipSync?.name || lipSync?.path}</span>
                  {'　'}本批所有 i2v 镜头将按分镜时长自动切片对口型
                </p>
              ) : (
                <p className="mt-1.5 text-xs text-muted-foreground">
                  绑定后人物口型/表情跟随音频内容，产出音轨即音频本身（MP3/WAV/M4A，最长 60s 被分镜铺满）。
                  <b className="text-foreground">适用：音乐视频、数字人口播</b>；与 TTS 旁白、音色克隆互斥。
                </p>
              )}
            </section>

            {characterNeeds.length > 0 && (
              <CastBinder
                needs={characterNeeds}
                cast={plan?.cast ?? {}}
                busy={busy}
                onBind={bindCast}
                batchId={batch.id}
                castRefs={batch.defaults?.castRefs}
                onBatchUpdate={acceptBatch}
              />
            )}

            {ASSET_NEED_KEYS.filter((kind) => kind !== 'character').map((kind) => {
              const needs = plan?.needs?.[kind] ?? [];
              if (needs.length === 0) return null;
              const info = ASSET_NEED_KINDS[kind];
              const boundCount = needs.filter((n) => (boundMap[n.name] ?? []).length > 0).length;
              return (
                <section key={kind} className="space-y-3" data-testid={`kind-${kind}`}>
                  <div className="flex items-center gap-2">
                    <h3 className="text-sm font-semibold">{info.label}</h3>
                    <span className="text-xs text-muted-foreground">{info.hint}</span>
                    <Badge variant="secondary" className="tabular-nums">
                      {boundCount}/{needs.length}
                    </Badge>
                  </div>
                  <div className="grid grid-cols-2 gap-3 2xl:grid-cols-3">
                    {needs.map((need) => (
                      <NeedCard
                        key={need.name}
                        need={need}
                        boundIds={boundMap[need.name] ?? []}
                        library={library}
                        busy={busy}
                        generating={isGenerating(need.name)}
                        onPreview={setLightboxSrc}
                        onPick={() => setPickerTarget({ kind, needName: need.name })}
                        onGenerate={() => void generate(kind, need.name)}
                      />
                    ))}
                  </div>
                </section>
              );
            })}
          </>
        )}
      </div>

      <footer className="shrink-0 space-y-2 border-t bg-card px-5 py-3">
        {(error ?? libraryLoad.error) && (
          <p role="alert" className="whitespace-pre-line text-xs text-destructive" data-testid="prep-error">
            {error ?? libraryLoad.error}
          </p>
        )}
        <div className="flex flex-wrap items-center gap-2">
          <p className="min-w-0 flex-1 text-xs text-muted-foreground" data-testid="prep-status-line">
            {statusLine(batch.status, progress.total, progress.bound)}
          </p>
          {hasNeeds && progress.bound < progress.total && (
            <Button
              size="sm"
              variant="outline"
              disabled={busy || !producible}
              title={producible ? '跳过筹备，直接开跑' : '规划完成后才能开生产'}
              onClick={() => void start(true)}
            >
              跳过筹备
            </Button>
          )}
          <Button
            size="sm"
            disabled={busy || !producible}
            title={producible ? undefined : '规划完成后才能开生产'}
            onClick={() => void start(false)}
          >
            {busy ? <Loader2 className="animate-spin" /> : <Play />}
            开始生产
          </Button>
        </div>
      </footer>

      {pickerTarget && (
        <AssetPickerModal
          type={pickerTarget.kind}
          needName={pickerTarget.needName}
          max={ASSET_NEED_KINDS[pickerTarget.kind].max}
          initial={boundMap[pickerTarget.needName] ?? []}
          onConfirm={confirmPicker}
          onClose={() => setPickerTarget(null)}
        />
      )}
      {report && (
        <AuditDialog
          report={report}
          fixing={fixing}
          progress={fixProgress}
          onFix={() => void runFixes()}
          onClose={() => setReport(null)}
        />
      )}
      <ImageLightbox src={lightboxSrc} onClose={() => setLightboxSrc(null)} />
    </div>
  );
}
