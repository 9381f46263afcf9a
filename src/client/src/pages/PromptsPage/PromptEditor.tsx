import { useEffect, useRef, useState } from 'react';
import { BookMarked, Eraser, Loader2, Save, Trash2 } from 'lucide-react';
import { Badge, Button, EditConflictNotice, ErrorNotice, Input, LoadFailed, LoadingState, useConflictTie } from '@/components/ui';
import { Textarea } from '@/components/ui/textarea';
import { useLatest } from '@/hooks/useLatest';
import { useSingleFlight } from '@/hooks/useSingleFlight';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import type { AppSettings } from '@/lib/types';
import { cn } from '@/lib/utils';
import {
  addVersion,
  draftsAfterLoad,
  insertAt,
  isDirty,
  loadVersions,
  placeholder,
  promptsToSave,
  removeVersion,
  storeVersions,
  versionStamp,
  type PromptModule,
  type VersionLibrary,
} from './prompts';

const SAVED_FLASH_MS = 2_500;

const EDITOR_PLACEHOLDER =
  '留空 = 使用云端官方模板（推荐）。\n\n想替换整条模板时在这里写全文：必须保留全部 {{变量}} 占位符，并单独一行写 --- 分隔 system 与 user 两段。';

interface Loaded {
  modules: PromptModule[];
  prompts: Record<string, string>;
}

async function loadPrompts(signal: AbortSignal): Promise<Loaded> {
  const [mods, settings] = await Promise.all([
    localApi.get<PromptModule[]>('/settings/prompt-modules', signal),
    localApi.get<AppSettings>('/settings', signal),
  ]);
  return { modules: Array.isArray(mods) ? mods : [], prompts: settings?.prompts ?? {} };
}

/** Module list on the left, the selected module's template and local versions on the right. */
export function PromptEditor() {
  const loaded = useLatest('prompts', loadPrompts);
  const modules = loaded.data?.modules ?? NO_MODULES;
  const saved = loaded.data?.prompts ?? NO_PROMPTS;
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const saving = useSingleFlight();
  const [saveError, setSaveError] = useState<string | null>(null);
  const [flash, setFlash] = useState(false);
  const [versions, setVersions] = useState<VersionLibrary>(loadVersions);
  const [versionName, setVersionName] = useState('');
  /** Module key → the template stored elsewhere that a save found over the user's draft. */
  const [conflicts, setConflicts] = useState<Record<string, string>>({});
  const editorRef = useRef<HTMLTextAreaElement>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout>>();
  /** What the save before the next load sent, and the drafts it held back. */
  const afterSave = useRef<{ sent?: Record<string, string>; keep?: ReadonlySet<string> }>({});
  // A reload that failed over modules shown; none shown says so in their place.
  const error = saveError ?? (loaded.data ? loaded.error : null);

  // Every load shows the stored templates, except text typed during a save and drafts held back by a conflict.
  useEffect(() => {
    if (!loaded.data) return;
    const { modules: list, prompts } = loaded.data;
    const { sent, keep } = afterSave.current;
    afterSave.current = {};
    setDrafts((current) => draftsAfterLoad(list, prompts, current, sent, keep));
  }, [loaded.data]);

  useEffect(() => () => clearTimeout(flashTimer.current), []);

  const selected = modules.find((m) => m.key === selectedKey) ?? modules[0] ?? null;

  useEffect(() => {
    if (modules.length > 0 && !modules.some((m) => m.key === selectedKey)) setSelectedKey(modules[0].key);
  }, [modules, selectedKey]);

  const draft = selected ? (drafts[selected.key] ?? '') : '';
  const theirs = selected && selected.key in conflicts ? conflicts[selected.key] : null;
  const tie = useConflictTie({ conflict: theirs === null ? null : { theirs } });
  const dirtyKeys = modules.filter((m) => isDirty(drafts[m.key], saved[m.key])).map((m) => m.key);
  const dirtyCount = dirtyKeys.length;
  const savable = dirtyKeys.some((k) => !(k in conflicts));

  const setDraft = (key: string, text: string) => setDrafts((d) => ({ ...d, [key]: text }));

  const updateVersions = (next: VersionLibrary) => {
    setVersions(next);
    storeVersions(next);
  };

  /**
   * "保存全部", or with `only` the one module whose conflict the user answered
   * with "保留我的". The templates are read afresh first: a module not edited
   * here keeps what another window stored, and a draft over such a change is
   * held back as a conflict instead of overwriting it.
   */
  const save = (only?: string) =>
    saving.run(async () => {
      setSaveError(null);
      try {
        const sent = drafts;
        const fresh = (await localApi.get<AppSettings>('/settings'))?.prompts ?? {};
        const mine: Record<string, string> = { ...sent };
        const base: Record<string, string> = { ...saved };
        for (const m of modules) {
          // Unanswered conflicts, and with `only` every other module, count as not edited.
          if ((only !== undefined && m.key !== only) || (m.key in conflicts && m.key !== only)) mine[m.key] = saved[m.key] ?? '';
        }
        if (only !== undefined) base[only] = fresh[only] ?? '';
        const plan = promptsToSave(modules, mine, base, fresh);
        await localApi.put('/settings', plan.body);
        const held = { ...conflicts, ...plan.conflicts };
        if (only !== undefined) delete held[only];
        setConflicts(held);
        afterSave.current = { sent, keep: new Set(Object.keys(held)) };
        await loaded.reload();
        setFlash(true);
        clearTimeout(flashTimer.current);
        flashTimer.current = setTimeout(() => setFlash(false), SAVED_FLASH_MS);
      } catch (e) {
        setSaveError(errorText(e));
      }
    });

  const keepMine = async (key: string) => {
    await save(key);
    return true;
  };

  const takeTheirs = async (key: string) => {
    setConflicts(({ [key]: _theirs, ...rest }) => rest);
    setDraft(key, saved[key] ?? '');
    return true;
  };

  const insertVariable = (key: string) => {
    if (!selected) return;
    const el = editorRef.current;
    const text = placeholder(key);
    const start = el ? el.selectionStart : draft.length;
    const end = el ? el.selectionEnd : draft.length;
    const next = insertAt(draft, text, start, end);
    setDraft(selected.key, next.text);
    requestAnimationFrame(() => {
      const target = editorRef.current;
      if (!target) return;
      target.focus();
      target.setSelectionRange(next.caret, next.caret);
    });
  };

  const saveVersion = () => {
    if (!selected) return;
    const name = versionName.trim();
    const template = draft.trim();
    if (!name || !template) return;
    updateVersions(addVersion(versions, selected.key, { name, template, savedAt: versionStamp(new Date()) }));
    setVersionName('');
  };

  const selectedVersions = selected ? (versions[selected.key] ?? []) : [];
  const selectedDirty = selected ? isDirty(draft, saved[selected.key]) : false;
  const selectedCustom = selected ? (saved[selected.key] ?? '').trim() !== '' : false;

  return (
    <div className="flex min-h-0 flex-1">
      <aside aria-label="提示词模块" className="flex w-80 shrink-0 flex-col border-r bg-card/40">
        <div className="border-b px-4 py-3">
          <div className="text-sm font-semibold">提示词模块</div>
          <p className="mt-0.5 text-xs text-muted-foreground">按生产环节排列；留空 = 使用云端官方模板</p>
        </div>
        <div className="min-h-0 flex-1 space-y-1.5 overflow-y-auto p-2">
          {!loaded.data &&
            (loaded.error !== null ? (
              <LoadFailed what="提示词模块" error={loaded.error} onRetry={() => void loaded.reload()} className="py-10" />
            ) : (
              <LoadingState label="加载模块…" className="py-10" />
            ))}
          {modules.map((m, i) => {
            const moduleDraft = drafts[m.key] ?? '';
            const dirty = isDirty(moduleDraft, saved[m.key]);
            const custom = (saved[m.key] ?? '').trim() !== '';
            const count = versions[m.key]?.length ?? 0;
            const active = selected?.key === m.key;
            return (
              <button
                key={m.key}
                type="button"
                data-testid={`module-${m.key}`}
                onClick={() => setSelectedKey(m.key)}
                className={cn(
                  'w-full rounded-lg border px-3 py-2.5 text-left transition-colors',
                  active ? 'border-primary/50 bg-primary/10' : 'border-transparent hover:bg-accent',
                )}
              >
                <div className="flex items-center gap-2">
                  <span className="text-xs tabular-nums text-muted-foreground">{i + 1}.</span>
                  <span className={cn('min-w-0 flex-1 truncate text-sm font-medium', active && 'text-primary')}>{m.label}</span>
                  {dirty ? (
                    <span className="shrink-0 text-[11px] font-medium text-amber-600 dark:text-amber-400">●未保存</span>
                  ) : custom ? (
                    <Badge className="border-primary/40 text-primary">已自定义</Badge>
                  ) : (
                    <Badge variant="secondary">官方模板</Badge>
                  )}
                </div>
                <p className="mt-1 line-clamp-2 text-xs text-muted-foreground">{m.description}</p>
                <p className="mt-1 text-[11px] tabular-nums text-muted-foreground">
                  {moduleDraft.length} 字 · {m.variables?.length ?? 0} 个变量
                  {count > 0 && ` · ${count} 个本地版本`}
                </p>
              </button>
            );
          })}
        </div>
        <div className="space-y-2 border-t p-3">
          {error && <ErrorNotice className="whitespace-pre-wrap">{error}</ErrorNotice>}
          <div className="flex items-center gap-2 text-xs text-muted-foreground">
            <span>{dirtyCount > 0 ? `${dirtyCount} 个模块有未保存修改` : '所有修改已保存'}</span>
            {flash && <span className="font-medium text-emerald-600 dark:text-emerald-400">✓ 已保存</span>}
          </div>
          <Button needsBackend className="w-full" disabled={!savable || saving.pending} onClick={() => void save()}>
            {saving.pending ? <Loader2 className="animate-spin" /> : <Save />} 保存全部
          </Button>
        </div>
      </aside>

      {selected ? (
        <section className="flex min-w-0 flex-1 flex-col gap-3 p-4">
          <div className="flex flex-wrap items-center gap-2">
            <div className="text-base font-semibold">{selected.label}</div>
            {selectedDirty ? (
              <span className="text-xs font-medium text-amber-600 dark:text-amber-400">草稿未保存</span>
            ) : selectedCustom ? (
              <Badge className="border-primary/40 text-primary">自定义模板生效中</Badge>
            ) : (
              <Badge variant="secondary">官方模板生效中</Badge>
            )}
            <span className="text-xs text-muted-foreground">
              {draft !== '' ? `自定义 ${draft.length} 字` : '当前使用云端官方模板（服务端按需下发）'}
            </span>
            <Button
              variant="outline"
              size="sm"
              className="ml-auto"
              title="清空编辑器内容，改为使用云端官方模板"
              disabled={draft.trim() === '' || saving.pending}
              onClick={() => setDraft(selected.key, '')}
            >
              <Eraser /> 清空·用官方
            </Button>
          </div>

          <div className="flex flex-wrap items-center gap-1.5 text-xs">
            <span className="text-muted-foreground">点变量插入光标处：</span>
            {(selected.variables ?? []).map((v) => (
              <button
                key={v.key}
                type="button"
                title={`插入 ${placeholder(v.key)}（${v.desc}）`}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => insertVariable(v.key)}
                className="rounded-md border bg-secondary px-1.5 py-0.5 font-mono text-[12px] text-secondary-foreground hover:border-primary/50 hover:text-primary"
              >
                {placeholder(v.key)}
              </button>
            ))}
            {selected.variables?.[0] && (
              <span className="ml-auto hidden truncate text-muted-foreground 2xl:inline">{selected.variables[0].desc}</span>
            )}
          </div>

          <EditConflictNotice
            id={tie.noticeId}
            box={{
              conflict: theirs === null ? null : { theirs },
              saving: saving.pending,
              keepMine: () => keepMine(selected.key),
              takeTheirs: () => takeTheirs(selected.key),
            }}
          />
          <Textarea
            ref={editorRef}
            aria-label="提示词模板"
            {...tie.field}
            spellCheck={false}
            className={cn('min-h-64 flex-1 resize-none font-mono text-[13px]', selected.key in conflicts && 'border-amber-400')}
            placeholder={EDITOR_PLACEHOLDER}
            value={draft}
            onChange={(e) => setDraft(selected.key, e.target.value)}
          />

          <div className="rounded-lg border bg-card p-3">
            <div className="flex flex-wrap items-center gap-2">
              <h2 className="flex items-center gap-1.5 text-sm font-semibold">
                <BookMarked className="size-4 text-muted-foreground" /> 本地版本库
              </h2>
              <span className="hidden text-xs text-muted-foreground md:inline">
                给不同生产效果各存一套（如「方言短剧版」），套用只改草稿，保存后才生效
              </span>
            </div>
            <div className="mt-2 flex gap-2">
              <Input
                aria-label="版本名"
                className="h-8 text-[13px]"
                placeholder="版本名，如：方言短剧版"
                value={versionName}
                onChange={(e) => setVersionName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    saveVersion();
                  }
                }}
              />
              <Button
                size="sm"
                variant="secondary"
                disabled={versionName.trim() === '' || draft.trim() === ''}
                onClick={saveVersion}
              >
                另存当前草稿
              </Button>
            </div>
            {selectedVersions.length > 0 && (
              <ul className="mt-2 max-h-40 divide-y overflow-y-auto rounded-md border" data-testid="version-list">
                {selectedVersions.map((v) => {
                  const same = v.template.trim() === draft.trim();
                  return (
                    <li key={v.name} className="flex items-center gap-2 px-2.5 py-1.5 text-xs">
                      <span className="min-w-0 truncate font-medium">{v.name}</span>
                      <span className="shrink-0 tabular-nums text-muted-foreground">
                        {v.savedAt} · {v.template.length} 字
                      </span>
                      {same && <span className="shrink-0 text-emerald-600 dark:text-emerald-400">与草稿一致</span>}
                      <Button
                        size="sm"
                        variant={same ? 'outline' : 'default'}
                        className="ml-auto h-7"
                        onClick={() => setDraft(selected.key, v.template)}
                      >
                        套用
                      </Button>
                      <Button
                        size="icon"
                        variant="ghost"
                        className="size-7 text-muted-foreground hover:text-destructive"
                        title="删除该版本"
                        aria-label="删除该版本"
                        onClick={() => updateVersions(removeVersion(versions, selected.key, v.name))}
                      >
                        <Trash2 />
                      </Button>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        </section>
      ) : (
        <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground">选择左侧模块开始编辑</div>
      )}
    </div>
  );
}

const NO_MODULES: PromptModule[] = [];
const NO_PROMPTS: Record<string, string> = {};
