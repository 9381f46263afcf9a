import { useRef, useState } from 'react';
import { FileText, FolderOpen, Link, Loader2, Trash2, TriangleAlert, Upload } from 'lucide-react';
import { CARD_FOCUS_RING, CardOpenButton, openOnCardClick } from '@/components/OpenableCard';
import { Button, UserText } from '@/components/ui';
import { errorText } from '@/lib/errors';
import { nameInText } from '@/lib/userText';
import { cn } from '@/lib/utils';
import { FetchVideoDialog } from './FetchVideoDialog';
import { readTextFile } from './readTextFile';
import { SCRIPT_ACCEPT, isVideoFileName, scriptDisplayName, type ScriptFile } from './scriptLibrary';

export interface ScriptLibraryPanelProps {
  files: ScriptFile[];
  activeId: string | null;
  onSelect: (id: string | null) => void;
  onImport: (files: Array<{ name: string; content: string }>) => void;
  onDelete: (id: string) => void;
  streamingIds: Set<string>;
  onUploadVideo?: (file: File) => void;
  uploadingVideo?: boolean;
  onFetchVideo?: (text: string) => Promise<void>;
  fetchingVideo?: boolean;
}

export function ScriptLibraryPanel({
  files,
  activeId,
  onSelect,
  onImport,
  onDelete,
  streamingIds,
  onUploadVideo,
  uploadingVideo = false,
  onFetchVideo,
  fetchingVideo = false,
}: ScriptLibraryPanelProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [importing, setImporting] = useState(false);
  const [notice, setNotice] = useState('');
  const [fetchOpen, setFetchOpen] = useState(false);
  const busy = importing || uploadingVideo || fetchingVideo;

  const onChoose = async (list: FileList | null) => {
    const chosen = list ? Array.from(list) : [];
    // emptied at once so choosing the same files again reads them again
    if (inputRef.current) inputRef.current.value = '';
    if (chosen.length === 0) return;
    setNotice('');
    const videos = chosen.filter((f) => isVideoFileName(f.name));
    const texts = chosen.filter((f) => !isVideoFileName(f.name));
    if (onUploadVideo) for (const v of videos) onUploadVideo(v);
    if (texts.length === 0) return;
    setImporting(true);
    try {
      const read = await Promise.all(texts.map(async (f) => ({ name: f.name, content: await readTextFile(f) })));
      const blank = read.filter((f) => f.content.trim() === '').map((f) => f.name);
      if (blank.length > 0) setNotice(`已跳过空白文件：${blank.map(nameInText).join('、')}`);
      onImport(read);
    } catch (e) {
      setNotice(`${errorText(e)}；本次选择的文案均未导入`);
    } finally {
      setImporting(false);
    }
  };

  return (
    <aside aria-label="文案库" className="flex w-72 shrink-0 flex-col border-r bg-muted/40" data-testid="script-panel">
      <div className="flex h-12 shrink-0 items-center gap-2 border-b px-3">
        <FolderOpen className="size-4 text-muted-foreground" />
        <span className="text-sm font-semibold">文案库</span>
        {files.length > 0 && <span className="text-xs text-muted-foreground tabular-nums">{files.length}</span>}
        <div className="ml-auto flex items-center gap-1">
          {onFetchVideo && (
            <Button
              size="sm"
              variant="ghost"
              disabled={busy}
              title="粘贴抖音链接/分享口令，自动抓取视频入库并解析学习"
              onClick={() => setFetchOpen(true)}
            >
              {fetchingVideo ? <Loader2 className="animate-spin" /> : <Link />}
              链接
            </Button>
          )}
          <Button
            size="sm"
            variant="ghost"
            disabled={busy}
            title="批量导入文案（可多选，同名覆盖更新）；也可直接选参考视频 —— 上传后自动解析学习，开聊给二创方案"
            onClick={() => inputRef.current?.click()}
          >
            {importing || uploadingVideo ? <Loader2 className="animate-spin" /> : <Upload />}
            导入
          </Button>
          <input
            ref={inputRef}
            type="file"
            multiple
            hidden
            accept={SCRIPT_ACCEPT}
            data-testid="script-import-input"
            onChange={(e) => void onChoose(e.target.files)}
          />
        </div>
      </div>
      {notice && (
        <div role="status" className="flex gap-1.5 border-b bg-amber-50 px-3 py-2 text-xs text-amber-700 dark:bg-amber-500/10 dark:text-amber-400">
          <TriangleAlert className="mt-px size-3.5 shrink-0" />
          <span className="min-w-0 break-words">{notice}</span>
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto p-2">
        {files.length === 0 ? (
          <div className="flex flex-col items-center gap-1.5 px-4 py-12 text-center text-xs text-muted-foreground">
            <FileText className="mb-1 size-8 opacity-50" />
            <p className="text-sm text-foreground/80">还没有文案</p>
            <p>点上方「导入」批量加入文案</p>
            <p>或直接导入参考视频（自动解析）</p>
          </div>
        ) : (
          <ul className="flex flex-col gap-1">
            {files.map((file) => {
              const active = file.id === activeId;
              const streaming = streamingIds.has(file.id);
              const length = file.content.length;
              return (
                <li key={file.id}>
                  <div
                    data-testid="script-row"
                    data-active={active || undefined}
                    title={`${nameInText(file.name)} · ${length} 字${streaming ? ' · 后台正在生成' : ''}`}
                    onClick={openOnCardClick(() => onSelect(active ? null : file.id))}
                    className={cn(
                      'group flex cursor-pointer items-center gap-2 rounded-lg border px-2.5 py-2 transition-colors',
                      CARD_FOCUS_RING,
                      active ? 'border-primary/50 bg-primary/10' : 'border-transparent hover:bg-card',
                    )}
                  >
                    <CardOpenButton className="flex-1" aria-pressed={active}>
                      <span className={cn('block truncate text-sm', active ? 'font-medium text-primary' : 'text-foreground')}>
                        <UserText>{scriptDisplayName(file.name)}</UserText>
                      </span>
                      <span className="flex items-center gap-1.5 text-[11px] text-muted-foreground">
                        <span className="tabular-nums">{length} 字</span>
                        {streaming && (
                          <span className="flex items-center gap-1 text-primary" data-testid="script-streaming">
                            <Loader2 className="size-3 animate-spin" />
                            {active ? '生成中' : '后台生成中'}
                          </span>
                        )}
                      </span>
                    </CardOpenButton>
                    <button
                      type="button"
                      title="删除这份文案（连同它的会话）"
                      aria-label="删除这份文案（连同它的会话）"
                      className="rounded-md p-1 text-muted-foreground opacity-0 transition-opacity group-hover:opacity-100 hover:bg-destructive/10 hover:text-destructive focus-visible:opacity-100"
                      onClick={(e) => {
                        e.stopPropagation();
                        onDelete(file.id);
                      }}
                    >
                      <Trash2 className="size-3.5" />
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <p className="shrink-0 border-t px-3 py-2 text-[11px] leading-relaxed text-muted-foreground">
        点选一份文案，右侧即为它专属的对话；会话按文案各自保存
      </p>
      {onFetchVideo && (
        <FetchVideoDialog open={fetchOpen} onClose={() => setFetchOpen(false)} onFetch={onFetchVideo} />
      )}
    </aside>
  );
}
