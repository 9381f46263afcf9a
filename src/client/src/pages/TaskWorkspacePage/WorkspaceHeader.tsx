import type { ReactNode } from 'react';
import { ArrowLeft, Clapperboard, Loader2, Pause, Play, Sparkles, Trash2 } from 'lucide-react';
import { useRouteHeading } from '@/app/routeFocus';
import { Badge, Button, ConfirmButton, UserText } from '@/components/ui';
import { batchDisplayName, batchModeLabel, taskDeleteText } from '@/lib/labels';
import { TONE_CLASSES } from '@/lib/qc';
import type { Batch, Job, Recipe } from '@/lib/types';
import { cn } from '@/lib/utils';
import { PlanningPill } from './Planning';
import { batchFigures, workspaceStatusBadge } from './workspace';

/** The header names every mode other than the two image modes text-to-video. */
function headerVisualMode(mode: string | null | undefined): string {
  return mode === 'image_motion' ? '图+运镜' : mode === 'i2v' ? '图生视频' : '文生视频';
}

export interface WorkspaceHeaderProps {
  batch: Batch;
  recipe: Recipe | undefined;
  /** The episode shown. */
  episode: Job | undefined;
  planning: boolean;
  busy: boolean;
  deleting: boolean;
  onBack: () => void;
  onPause: () => void;
  onStartEpisode: () => void;
  onStartAll: () => void;
  onAssemble: () => void;
  onReplan: () => void;
  onDelete: () => void;
}

/** Name, settings and figures of the task, and the actions on the whole task. */
export function WorkspaceHeader({
  batch,
  recipe,
  episode,
  planning,
  busy,
  deleting,
  onBack,
  onPause,
  onStartEpisode,
  onStartAll,
  onAssemble,
  onReplan,
  onDelete,
}: WorkspaceHeaderProps) {
  const heading = useRouteHeading();
  const status = workspaceStatusBadge(batch.status);
  const jobs = batch.jobs ?? [];
  const allClipCount = jobs.reduce((n, j) => n + (j.clips ?? []).length, 0);
  const hasClips = (episode?.clips ?? []).length > 0;
  const running = batch.status === 'running';
  const spin = (icon: ReactNode) => (busy ? <Loader2 className="animate-spin" /> : icon);
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-2 border-b px-4 py-2.5">
      <Button variant="ghost" size="icon" className="size-8" aria-label="返回" onClick={onBack}>
        <ArrowLeft />
      </Button>
      {/* The task list's page heading is the h1; the open task heads its pane. */}
      <h2 ref={heading} tabIndex={-1} className="max-w-[280px] truncate text-base font-semibold outline-none">
        <UserText>{batchDisplayName(batch.name)}</UserText>
      </h2>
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
        {running && (
          <Button needsBackend variant="outline" size="sm" disabled={busy} onClick={onPause}>
            {spin(<Pause />)}
            暂停
          </Button>
        )}
        {running && episode?.status === 'ready' && hasClips && (
          <Button needsBackend size="sm" disabled={busy || planning} onClick={onStartEpisode}>
            {spin(<Play />)}
            本集开跑
          </Button>
        )}
        {!running && (
          <Button needsBackend size="sm" disabled={busy || planning || !hasClips} onClick={onStartAll}>
            {spin(<Play />)}
            一键出片
          </Button>
        )}
        <Button
          needsBackend
          variant="outline"
          size="sm"
          title="不重新生成片段，直接用现有片段重出一遍成片（改字幕样式 / BGM / 音轨策略后用）"
          disabled={busy || planning || !hasClips}
          onClick={onAssemble}
        >
          {spin(<Clapperboard />)}
          重新合片
        </Button>
        <ConfirmButton
          needsBackend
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
          onConfirm={onReplan}
        >
          {planning ? <Loader2 className="animate-spin" /> : <Sparkles />}
          {planning ? '生成中…' : '重新生成分镜'}
        </ConfirmButton>
        <ConfirmButton
          needsBackend
          variant="ghost"
          size="sm"
          idleClassName="text-muted-foreground hover:text-destructive"
          title="删除该任务及其生成的图片 / 视频 / 音频"
          armedTitle={taskDeleteText(batch.name)}
          armedChildren={
            <>
              <Trash2 />
              确认删除？再点一次
            </>
          }
          disabled={deleting}
          onConfirm={onDelete}
        >
          {deleting ? <Loader2 className="animate-spin" /> : <Trash2 />}
          删除任务
        </ConfirmButton>
      </div>
    </div>
  );
}
