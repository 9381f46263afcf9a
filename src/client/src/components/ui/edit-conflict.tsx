import { useId } from 'react';
import { TriangleAlert } from 'lucide-react';
import type { EditBuffer } from '@/hooks/useEditBuffer';
import { cn } from '@/lib/utils';

export interface EditConflictNoticeProps {
  /** The field's edit buffer; nothing shows without a conflict. */
  box: Pick<EditBuffer, 'conflict' | 'saving' | 'keepMine' | 'takeTheirs'>;
  /** The notice's id, which its field names while the conflict stands (`useConflictTie`). */
  id?: string;
  className?: string;
}

/**
 * Ties a field to its conflict notice: while the conflict stands the field is
 * marked invalid and described by the notice, so a user who comes back to the
 * field hears why. Spread `field` on the field and give `noticeId` to the notice.
 */
export function useConflictTie(box: Pick<EditBuffer, 'conflict'>) {
  const noticeId = useId();
  const field = box.conflict ? { 'aria-invalid': true, 'aria-describedby': noticeId } : {};
  return { field, noticeId };
}

/**
 * Under a field whose stored value changed elsewhere while the user edited
 * it: nothing was overwritten, and the user chooses which text stays.
 */
export function EditConflictNotice({ box, id, className }: EditConflictNoticeProps) {
  const conflict = box.conflict;
  if (!conflict) return null;
  const theirs = conflict.theirs.trim();
  return (
    <div
      id={id}
      role="alert"
      data-testid="edit-conflict"
      className={cn(
        'space-y-0.5 rounded-md border border-amber-300 bg-amber-50 px-2 py-1 text-[11px] leading-4 text-amber-800',
        'dark:border-amber-700/60 dark:bg-amber-950/40 dark:text-amber-200',
        className,
      )}
    >
      <div className="flex flex-wrap items-center gap-x-2 gap-y-1">
        <TriangleAlert className="size-3.5 shrink-0" />
        <span className="mr-auto font-medium">此内容已在别处修改</span>
        <span className="flex shrink-0 gap-1">
          <button
            type="button"
            className={ACTION}
            title="用我正在编辑的内容覆盖别处的修改"
            disabled={box.saving}
            onClick={() => void box.keepMine()}
          >
            保留我的
          </button>
          <button
            type="button"
            className={ACTION}
            title="放弃我的修改，采用别处的内容"
            disabled={box.saving}
            onClick={() => void box.takeTheirs()}
          >
            采用新的
          </button>
        </span>
      </div>
      <p className="line-clamp-2 break-all opacity-80" title={conflict.theirs} data-testid="edit-conflict-theirs">
        {theirs ? `别处的内容：${theirs}` : '别处已清空'}
      </p>
    </div>
  );
}

const ACTION =
  'rounded border border-amber-400 bg-background/80 px-1.5 font-medium hover:bg-background disabled:opacity-50 dark:border-amber-700';
