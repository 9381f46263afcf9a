import { History, RotateCcw, Trash2, X } from 'lucide-react';
import { CARD_FOCUS_RING, CardOpenButton, openOnCardClick } from '@/components/OpenableCard';
import { Button, UserText } from '@/components/ui';
import { cn } from '@/lib/utils';
import type { ChatArchive } from './types';
import { formatArchiveTime } from './consoleHelpers';

export interface ChatHistoryPanelProps {
  archives: ChatArchive[];
  onRestore: (archive: ChatArchive) => void;
  onDelete: (id: string) => void;
  onClose: () => void;
}

export function ChatHistoryPanel({ archives, onRestore, onDelete, onClose }: ChatHistoryPanelProps) {
  return (
    <div
      data-testid="history-panel"
      className="absolute top-12 right-2 z-20 flex max-h-[min(70vh,520px)] w-[340px] flex-col overflow-hidden rounded-xl border bg-popover text-popover-foreground shadow-xl"
    >
      <div className="flex shrink-0 items-center gap-2 border-b px-3 py-2">
        <History className="size-4 text-muted-foreground" />
        <span className="text-sm font-semibold">历史对话</span>
        <span className="text-xs text-muted-foreground tabular-nums">{archives.length} 条</span>
        <Button variant="ghost" size="icon" className="ml-auto size-7" title="收起" aria-label="收起" onClick={onClose}>
          <X />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-1.5">
        {archives.length === 0 ? (
          <div className="flex flex-col items-center gap-1.5 px-6 py-10 text-center text-xs text-muted-foreground">
            <History className="mb-1 size-7 opacity-50" />
            <p className="text-sm text-foreground/80">暂无历史对话</p>
            <p>点「新对话」时，当前对话会自动保存到这里，随时可以找回</p>
          </div>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {archives.map((a) => (
              <li key={a.id}>
                <div
                  title="恢复这段对话"
                  data-testid="history-row"
                  onClick={openOnCardClick(() => onRestore(a))}
                  className={cn('group flex cursor-pointer items-start gap-2 rounded-lg px-2.5 py-2 hover:bg-accent', CARD_FOCUS_RING)}
                >
                  <CardOpenButton className="flex-1">
                    <span className="block truncate text-sm">
                      <UserText>{a.title}</UserText>
                    </span>
                    <span className="mt-0.5 flex items-center gap-1.5 text-[11px] text-muted-foreground">
                      <span className="max-w-32 truncate rounded border bg-muted px-1.5">{a.scopeLabel}</span>
                      <span className="tabular-nums">{a.messages.length} 条</span>
                      <span className="tabular-nums">{formatArchiveTime(a.savedAt)}</span>
                    </span>
                  </CardOpenButton>
                  <div className="flex shrink-0 gap-0.5 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
                    <button
                      type="button"
                      title="恢复此对话"
                      aria-label="恢复此对话"
                      className="rounded p-1 text-muted-foreground hover:bg-background hover:text-foreground"
                      onClick={(e) => {
                        e.stopPropagation();
                        onRestore(a);
                      }}
                    >
                      <RotateCcw className="size-3.5" />
                    </button>
                    <button
                      type="button"
                      title="删除此记录"
                      aria-label="删除此记录"
                      className="rounded p-1 text-muted-foreground hover:bg-destructive/10 hover:text-destructive"
                      onClick={(e) => {
                        e.stopPropagation();
                        onDelete(a.id);
                      }}
                    >
                      <Trash2 className="size-3.5" />
                    </button>
                  </div>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
      <p className="shrink-0 border-t px-3 py-2 text-[11px] text-muted-foreground">
        点击任意一条即可恢复；恢复后该记录从历史移出，回到对话区继续聊
      </p>
    </div>
  );
}
