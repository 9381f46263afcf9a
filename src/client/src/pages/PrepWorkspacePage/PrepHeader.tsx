import { useRouteHeading } from '@/app/routeFocus';
import { StageStepper, type StageId } from '@/components/AssetPickerModal';
import { Badge, batchStatusStyle, UserText } from '@/components/ui';
import type { Batch } from '@/lib/types';

/** The task's name, status and episodes, with the stepper through the production stages. */
export function PrepHeader({ batch }: { batch: Batch }) {
  const heading = useRouteHeading();
  const status = batchStatusStyle(batch.status);
  const jobs = batch.jobs ?? [];
  const hrefFor = (stage: StageId) =>
    stage === 'feed' ? '/console' : stage === 'produce' ? `/tasks/${batch.id}` : stage === 'done' ? '/results' : null;
  return (
    <header className="flex shrink-0 flex-wrap items-center gap-x-3 gap-y-2 border-b px-5 py-3">
      {/* Its own line when the stepper leaves no room for the name (narrow windows). */}
      <div className="flex min-w-0 flex-[1_1_18rem] items-center gap-2">
        <h2 ref={heading} tabIndex={-1} className="truncate text-base font-semibold outline-none">
          <UserText>{batch.name || '未命名任务'}</UserText>
        </h2>
        <Badge className={status.className}>{status.label}</Badge>
        <span className="truncate text-xs text-muted-foreground">
          {jobs.length > 1 ? `${jobs.length} 集` : '单条'} · {jobs[0]?.title || '（未命名分镜）'}
        </span>
      </div>
      <StageStepper current="prep" hrefFor={hrefFor} />
    </header>
  );
}
