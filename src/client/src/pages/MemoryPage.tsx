import { useState } from 'react';
import { Brain, Loader2, Plus, RefreshCw, Trash2, X } from 'lucide-react';
import { Badge, Button, ErrorNotice, Input, LoadFailed, LoadingState, SuccessNotice } from '@/components/ui';
import { Select } from '@/components/ui/select';
import { useLatest } from '@/hooks/useLatest';
import { useLoadView } from '@/hooks/useLoadView';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import { useRouteHeading } from '@/app/routeFocus';
import { MemorySyncPanel } from './MemoryPage/MemorySyncPanel';
import {
  EMPTY_PREVIEW,
  IMPORTANT_WEIGHT,
  MEMORY_CATEGORIES,
  bindNotice,
  formatMemoryTime,
  groupMemory,
  memoryPath,
  newItemBody,
  pullNotice,
  type MemoryItem,
  type MemoryOverview,
} from './MemoryPage/memory';


/** What the agent remembers about the user, editable, with an optional encrypted cloud copy. */
export function MemoryPage() {
  const pageHeading = useRouteHeading();
  const memory = useLatest('memory', (signal) => localApi.get<MemoryOverview>('/memory', signal));
  const memoryView = useLoadView(memory);
  const overview = memoryView.state === 'ready' ? memoryView.data : null;
  // The first load counts as loading before its request is out.
  const loading = memory.loading || memoryView.state === 'loading';
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [account, setAccount] = useState('');
  const [password, setPassword] = useState('');
  const [adding, setAdding] = useState(false);
  const [newKey, setNewKey] = useState('');
  const [newValue, setNewValue] = useState('');
  const [newNote, setNewNote] = useState('');
  const [newCategory, setNewCategory] = useState('preference');
  const [editedKey, setEditedKey] = useState<string | null>(null);
  const [editValue, setEditValue] = useState('');
  const [editNote, setEditNote] = useState('');
  const [preview, setPreview] = useState<string | null>(null);

  /** After every change: the overview shows what the back end holds now. */
  const load = () => memory.reload();
  const refresh = () => {
    setError(null);
    void memory.reload();
  };

  /** One road for every action: busy mark, fresh messages, the returned text as notice. */
  const run = async (action: string, work: () => Promise<string | void>) => {
    setBusy(action);
    setError(null);
    setNotice(null);
    try {
      const text = await work();
      if (text) setNotice(text);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const bind = () =>
    run('bind', async () => {
      const reply = await localApi.post<{ restored: number; email: string }>('/memory/sync/bind', {
        email: account,
        password,
      });
      setPassword('');
      await load();
      return bindNotice(reply.restored, reply.email);
    });

  const unbind = () =>
    run('unbind', async () => {
      await localApi.post('/memory/sync/unbind', { deleteRemote: false });
      await load();
      return '已解绑（本机记忆与云端密文都保留）';
    });

  const pull = () =>
    run('pull', async () => {
      const reply = await localApi.post<{ applied: number; removed: number }>('/memory/sync/pull', {});
      await load();
      return pullNotice(reply.applied, reply.removed);
    });

  const push = () =>
    run('push', async () => {
      const reply = await localApi.post<{ rev: number }>('/memory/sync/push', {});
      await load();
      return `已上传到云端（版本 ${reply.rev}）`;
    });

  const create = () =>
    run('create', async () => {
      if (!newKey.trim() || !newValue.trim()) throw new Error('键和值都要填');
      await localApi.post('/memory', newItemBody(newKey, newValue, newNote, newCategory));
      setNewKey('');
      setNewValue('');
      setNewNote('');
      setAdding(false);
      await load();
      return '已添加';
    });

  const startEdit = (item: MemoryItem) => {
    setEditedKey(item.key);
    setEditValue(item.value);
    setEditNote(item.note ?? '');
  };

  const saveEdit = (key: string) =>
    run(`save:${key}`, async () => {
      await localApi.patch(memoryPath(key), { value: editValue, note: editNote });
      // Another item may have been opened for editing meanwhile: it stays open.
      setEditedKey((open) => (open === key ? null : open));
      await load();
      return '已保存';
    });

  const forget = (key: string) =>
    run(`del:${key}`, async () => {
      await localApi.delete(memoryPath(key));
      await load();
      return '已忘记这条（其他设备同步后会一起删掉）';
    });

  const showPreview = () =>
    run('preview', async () => {
      const reply = await localApi.get<{ chars: number; block: string }>('/memory/preview');
      setPreview(reply.chars === 0 ? EMPTY_PREVIEW : reply.block);
    });

  const anyBusy = busy !== null;
  // A reload that failed over an overview already shown; none shown says so in its place.
  const shownError = error ?? (overview ? memory.error : null);
  const items = overview?.items ?? [];
  const groups = groupMemory(items);

  return (
    <div className="mx-auto w-full max-w-4xl space-y-5 px-6 py-6" data-testid="memory-page">
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 ref={pageHeading} tabIndex={-1} className="text-xl font-semibold outline-none">智能体记忆</h1>
          <p className="mt-1 text-sm text-muted-foreground">
            智能体记住你的画幅、口味、踩过的坑 —— 越用越省事；绑定账号后换设备也能带走
          </p>
        </div>
        {overview && (
          <Badge variant="outline" className="mt-1 tabular-nums" data-testid="memory-total">
            共 {overview.stats?.total ?? 0} 条 · 更新于 {formatMemoryTime(overview.stats?.lastUpdatedMs)}
          </Badge>
        )}
        <Button variant="outline" size="sm" needsBackend disabled={loading || anyBusy} onClick={refresh}>
          {loading ? <Loader2 className="animate-spin" /> : <RefreshCw />}刷新
        </Button>
      </header>

      {shownError && <ErrorNotice size="sm">{shownError}</ErrorNotice>}
      {notice && <SuccessNotice>{notice}</SuccessNotice>}

      <MemorySyncPanel
        sync={overview?.sync}
        busy={busy}
        account={account}
        password={password}
        onAccount={setAccount}
        onPassword={setPassword}
        onBind={() => void bind()}
        onUnbind={() => void unbind()}
        onPull={() => void pull()}
        onPush={() => void push()}
      />

      <section className="rounded-xl border bg-card p-4 shadow-xs">
        <div className="flex items-center gap-2">
          <Brain className="size-4 text-muted-foreground" />
          <h2 className="text-[15px] font-semibold">记住了什么</h2>
          <Button variant="outline" size="sm" className="ml-auto" needsBackend={!adding} disabled={anyBusy} onClick={() => setAdding((a) => !a)}>
            {adding ? (
              <>
                <X />取消
              </>
            ) : (
              <>
                <Plus />手动添加
              </>
            )}
          </Button>
        </div>

        {adding && (
          <div className="mt-3 grid gap-2 rounded-lg border bg-muted/40 p-3 sm:grid-cols-[1fr_10rem]" data-testid="memory-add">
            <Input
              aria-label="键"
              className="font-mono text-[13px]"
              spellCheck={false}
              placeholder="键：英文小写点分，如 pref.aspect_ratio"
              value={newKey}
              onChange={(e) => setNewKey(e.target.value)}
            />
            <Select aria-label="分类" value={newCategory} onChange={(e) => setNewCategory(e.target.value)}>
              {MEMORY_CATEGORIES.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </Select>
            <Input
              aria-label="值"
              className="sm:col-span-2"
              placeholder="值：一句话，如 9:16 竖屏"
              value={newValue}
              onChange={(e) => setNewValue(e.target.value)}
            />
            <Input
              aria-label="说明"
              className="sm:col-span-2"
              placeholder="说明（可选，写给智能体看的人话，如「只做竖屏短视频」）"
              value={newNote}
              onChange={(e) => setNewNote(e.target.value)}
            />
            <div className="sm:col-span-2">
              <Button size="sm" needsBackend disabled={anyBusy || !newKey.trim() || !newValue.trim()} onClick={() => void create()}>
                {busy === 'create' && <Loader2 className="animate-spin" />}保存这条
              </Button>
            </div>
          </div>
        )}

        <div className="mt-3">
          {memoryView.state === 'failed' ? (
            <LoadFailed what="记忆" error={memoryView.error} onRetry={refresh} className="py-6" />
          ) : loading && !overview ? (
            <LoadingState label="正在读取记忆…" className="justify-start px-0 py-6" />
          ) : items.length === 0 ? (
            <p className="py-6 text-center text-sm leading-relaxed text-muted-foreground">
              还没有任何记忆。
              <br />
              在「选题·投料」和智能体聊的时候说一句「以后都按这个来，记住」，它就会记下来； 也可以点右上角「手动添加」自己写一条。
            </p>
          ) : (
            <div className="space-y-4">
              {groups.map((g) => (
                <div key={g.value} data-testid={`memory-group-${g.value}`}>
                  <div className="mb-1.5 flex items-center gap-2 text-xs font-semibold text-muted-foreground">
                    {g.label}
                    <span className="font-normal tabular-nums">{g.items.length} 条</span>
                  </div>
                  <ul className="divide-y rounded-lg border">
                    {g.items.map((item) => (
                      <li key={item.key} className="px-3 py-2.5" data-testid="memory-item">
                        {editedKey === item.key ? (
                          <div className="space-y-2">
                            <Input aria-label="编辑值" placeholder="值" value={editValue} onChange={(e) => setEditValue(e.target.value)} />
                            <Input aria-label="编辑说明" placeholder="说明（可选）" value={editNote} onChange={(e) => setEditNote(e.target.value)} />
                            <div className="flex gap-2">
                              <Button
                                size="sm"
                                needsBackend
                                disabled={anyBusy || !editValue.trim()}
                                onClick={() => void saveEdit(item.key)}
                              >
                                {busy === `save:${item.key}` && <Loader2 className="animate-spin" />}保存
                              </Button>
                              <Button size="sm" variant="outline" onClick={() => setEditedKey(null)}>
                                取消
                              </Button>
                            </div>
                          </div>
                        ) : (
                          <div className="flex items-start gap-3">
                            <div className="min-w-0 flex-1 space-y-0.5">
                              <div className="flex items-center gap-2">
                                <span className="truncate text-sm font-medium">{item.note || item.key}</span>
                                {item.weight >= IMPORTANT_WEIGHT && (
                                  <Badge className="border-amber-200 bg-amber-50 text-amber-700 dark:border-amber-800/60 dark:bg-amber-950/40 dark:text-amber-300">重要</Badge>
                                )}
                              </div>
                              <p className="text-sm">{item.value}</p>
                              <p className="font-mono text-[11px] text-muted-foreground">
                                {item.key}
                                {item.hits > 0 && ` · 已生效 ${item.hits} 次`}
                              </p>
                            </div>
                            <div className="flex shrink-0 gap-1">
                              <Button size="sm" variant="ghost" needsBackend onClick={() => startEdit(item)}>
                                改
                              </Button>
                              <Button
                                size="sm"
                                variant="ghost"
                                className="text-destructive hover:text-destructive"
                                needsBackend
                                disabled={anyBusy}
                                onClick={() => void forget(item.key)}
                              >
                                {busy === `del:${item.key}` ? <Loader2 className="animate-spin" /> : <Trash2 />}忘掉
                              </Button>
                            </div>
                          </div>
                        )}
                      </li>
                    ))}
                  </ul>
                </div>
              ))}
            </div>
          )}
        </div>
      </section>

      <section className="rounded-xl border bg-card p-4 shadow-xs">
        <div className="flex items-center gap-2">
          <h2 className="text-[15px] font-semibold">注入预览</h2>
          <Button variant="outline" size="sm" className="ml-auto" needsBackend disabled={anyBusy} onClick={() => void showPreview()}>
            {busy === 'preview' ? <Loader2 className="animate-spin" /> : <RefreshCw />}
            {preview === null ? '查看' : '重新生成'}
          </Button>
        </div>
        {preview === null ? (
          <p className="mt-2 text-xs text-muted-foreground">
            点「查看」可以看到智能体每次对话前真正读到的记忆原文（有字数预算，超出的低重要度条目会被省略）。
          </p>
        ) : (
          <pre
            data-testid="memory-preview"
            className="mt-3 max-h-72 overflow-y-auto whitespace-pre-wrap break-words rounded-md border bg-muted/50 p-3 font-mono text-xs"
          >
            {preview}
          </pre>
        )}
      </section>

      <p className="text-xs leading-relaxed text-muted-foreground">
        说明：记忆是「上下文层面的成长」—— 记住你的画幅、模型、口味与踩过的坑，让每一次规划更贴合你， 而不是模型本身被训练。它只存在本机数据库；开启云同步后才会以密文形式上云。
      </p>
    </div>
  );
}
