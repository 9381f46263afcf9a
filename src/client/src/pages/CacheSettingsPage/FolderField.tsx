// A folder field with its "保存" and "恢复默认": the field is an edit buffer,
// so reloads (the first slow one, the one after a purge) never replace what
// the user is typing.

import { Loader2 } from 'lucide-react';
import { Button, EditConflictNotice, Input, useConflictTie } from '@/components/ui';
import type { EditBuffer } from '@/hooks/useEditBuffer';
import { cn } from '@/lib/utils';
import { canSaveFolder } from './cache';

export interface FolderFieldProps {
  label: string;
  box: EditBuffer;
  /** The folder as stored; undefined until loaded. */
  stored: string | undefined;
  isDefault: boolean | undefined;
  placeholder: string;
  resetTitle: string;
  /** A PUT of this folder runs (a save or a reset). */
  saving: boolean;
  loading: boolean;
  onReset: () => void;
}

export function FolderField({ label, box, stored, isDefault, placeholder, resetTitle, saving, loading, onReset }: FolderFieldProps) {
  const tie = useConflictTie(box);
  return (
    <div className="space-y-1.5">
      <div className="flex gap-2">
        <Input
          aria-label={label}
          {...tie.field}
          className={cn('font-mono text-[13px]', box.conflict && 'border-amber-400')}
          spellCheck={false}
          value={box.value}
          placeholder={placeholder}
          onChange={(e) => box.change(e.target.value)}
        />
        <Button needsBackend disabled={saving || loading || !canSaveFolder(box.value, stored)} onClick={() => void box.commit()}>
          {saving && <Loader2 className="animate-spin" />}保存
        </Button>
        <Button variant="outline" title={resetTitle} needsBackend disabled={saving || loading || stored === undefined || isDefault !== false} onClick={onReset}>
          恢复默认
        </Button>
      </div>
      <EditConflictNotice box={box} id={tie.noticeId} />
    </div>
  );
}
