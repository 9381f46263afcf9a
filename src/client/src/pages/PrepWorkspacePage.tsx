// Preparation workspace of one task: bind every need of its asset plan to
// library material, audit and auto-fix the preparation, bind a lip-sync
// audio, then start production.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { AssetPickerModal, assetTiles } from '@/components/AssetPickerModal';
import { CastBinder } from '@/components/CastBinder';
import { ImageLightbox } from '@/components/ImageLightbox';
import { useGenerationJobs } from '@/components/useGenerationJobs';
import { LoadingState } from '@/components/ui';
import { useAction } from '@/hooks/useAction';
import { useLatest } from '@/hooks/useLatest';
import { useCurrentTask } from '@/hooks/useTaskState';
import { localApi } from '@/lib/api';
import { uploadForm } from '@/lib/uploads';
import { useUploadProgress } from '@/hooks/useUploadProgress';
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
import { usePrepListLink } from './PrepPage/workspaceLink';
import { AuditDialog } from './PrepWorkspacePage/AuditDialog';
import { LipSyncSection } from './PrepWorkspacePage/LipSyncSection';
import { NeedKindSection } from './PrepWorkspacePage/NeedKindSection';
import { AuditRow, NoPlanBox, PlanIntro, PlanningNote } from './PrepWorkspacePage/PlanNotes';
import { PrepFooter } from './PrepWorkspacePage/PrepFooter';
import { PrepHeader } from './PrepWorkspacePage/PrepHeader';
import { useAuditRun } from './PrepWorkspacePage/useAuditRun';
import { baseName, canProduce, failureText, settledFailureText, type LibraryByKind } from './PrepWorkspacePage/prepRules';

const enc = encodeURIComponent;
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
  const [pickerTarget, setPickerTarget] = useState<{ kind: AssetNeedKind; needName: string } | null>(null);
  const [generating, setGenerating] = useState<ReadonlySet<string>>(new Set());
  const [lightbox, setLightbox] = useState<{ src: string; name: string } | null>(null);
  const audioProgress = useUploadProgress();
  const autoBindDecided = useRef(false);

  // Binds, re-plan and start: one at a time; the lip-sync actions beside them. Failures go to the footer.
  const binds = useAction(setError);
  const audio = useAction(setError);
  const busy = binds.pending;
  const audioBusy = audio.pending;
  const { run: runBusy } = binds;
  const runAudio = async (work: () => Promise<unknown>) => void (await audio.run(work));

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
  const auditRun = useAuditRun({ batchId: id, cards, acceptBatch, reloadLibrary, setError });

  // First automatic binding by name, once per opening of a task whose plan is untouched.
  useEffect(() => {
    const plan = batch?.assetPlan;
    if (!batch || !plan || !libraryLoaded || autoBindDecided.current) return;
    autoBindDecided.current = true;
    if (Object.keys(plan.bound ?? {}).length > 0 || Object.keys(plan.cast ?? {}).length > 0) return;
    const bound = autoBindAssetsByName(plan.needs, library);
    const cast = autoBindCastByName(plan.needs?.character ?? [], cards);
    if (Object.keys(bound).length === 0 && Object.keys(cast).length === 0) return;
    void runBusy(async () => acceptBatch(await localApi.patch<Batch>(`/batches/${enc(batch.id)}/asset-plan`, { bound, cast })));
  }, [batch, libraryLoaded, library, cards, acceptBatch, runBusy]);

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
  const batchPath = `/batches/${enc(batch.id)}`;
  const runningAssets = poller.runningKeys('asset');
  const isGenerating = (name: string) => generating.has(name) || runningAssets.has(name);

  const patchPlan = (body: Record<string, unknown>) => localApi.patch<Batch>(`${batchPath}/asset-plan`, body).then(acceptBatch);

  const confirmPicker = (ids: string[]) => {
    const target = pickerTarget;
    setPickerTarget(null);
    if (!target) return;
    void runBusy(() => patchPlan({ bound: { ...boundMap, [target.needName]: ids } }));
  };

  const bindCast = async (cast: Record<string, string>) => void (await runBusy(() => patchPlan({ cast })));

  const generate = async (kind: AssetNeedKind, needName: string) => {
    setGenerating((prev) => new Set(prev).add(needName));
    setError(null);
    try {
      const reply = await localApi.post<{ batch: Batch }>(`${batchPath}/asset-plan/gen/${enc(needName)}`, { kind });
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

  const uploadAudio = (file: File) =>
    runAudio(async () => {
      const form = new FormData();
      form.append('file', file);
      const asset = await uploadForm<Asset>(`/assets/upload?type=bgm&name=${enc(baseName(file.name))}`, form, {
        onProgress: audioProgress.track(file.name),
      }).finally(audioProgress.clear);
      const stored = asset?.files?.[0];
      if (!stored?.path) throw new Error('上传成功但素材库未返回文件路径');
      const audio: LipSyncAudio = {
        path: stored.path,
        name: file.name,
        sizeBytes: file.size,
        mimeType: file.type || stored.mimeType,
      };
      acceptBatch(await localApi.patch<Batch>(batchPath, { defaults: { lipSyncAudio: audio } }));
    });

  const removeAudio = () =>
    runAudio(async () => acceptBatch(await localApi.patch<Batch>(batchPath, { defaults: { lipSyncAudio: null } })));

  const replan = () => runBusy(async () => acceptBatch(await localApi.post<Batch>(`${batchPath}/plan`, { force: true })));

  const start = (skip: boolean) =>
    runBusy(async () => {
      if (skip) await localApi.patch(`${batchPath}/asset-plan`, { skipped: true });
      await localApi.post(`${batchPath}/start`, {});
      if (isCurrent(batch.id)) navigate(`/tasks/${batch.id}`);
    });

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="prep-workspace">
      <PrepHeader batch={batch} />

      <div className="min-h-0 flex-1 space-y-5 overflow-y-auto px-5 py-4">
        {batch.status === 'planning' && hasNeeds && <PlanningNote total={progress.total} />}

        {!hasNeeds ? (
          <NoPlanBox status={batch.status} reason={failureText(batch)} busy={busy} onReplan={() => void replan()} />
        ) : (
          <>
            <PlanIntro />
            <AuditRow report={auditRun.report} loading={auditRun.auditLoading} onAudit={() => void auditRun.audit()} />
            <LipSyncSection
              audio={batch.defaults?.lipSyncAudio}
              busy={audioBusy}
              onUpload={uploadAudio}
              uploadStatus={audioProgress.status}
              onRemove={() => void removeAudio()}
            />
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
            {ASSET_NEED_KEYS.filter((kind) => kind !== 'character' && (plan?.needs?.[kind] ?? []).length > 0).map((kind) => (
              <NeedKindSection
                key={kind}
                kind={kind}
                needs={plan?.needs?.[kind] ?? []}
                bound={boundMap}
                library={library}
                busy={busy}
                isGenerating={isGenerating}
                onPreview={(src, name) => setLightbox({ src, name })}
                onPick={(needName) => setPickerTarget({ kind, needName })}
                onGenerate={(needName) => void generate(kind, needName)}
              />
            ))}
          </>
        )}
      </div>

      <PrepFooter
        error={error ?? libraryLoad.error}
        status={batch.status}
        progress={progress}
        producible={canProduce(batch.status)}
        busy={busy}
        onStart={(skip) => void start(skip)}
      />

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
      {auditRun.report && (
        <AuditDialog
          report={auditRun.report}
          fixing={auditRun.fixing}
          progress={auditRun.fixProgress}
          onFix={() => void auditRun.runFixes()}
          onClose={auditRun.closeReport}
        />
      )}
      <ImageLightbox src={lightbox?.src} alt={lightbox?.name} onClose={() => setLightbox(null)} />
    </div>
  );
}
