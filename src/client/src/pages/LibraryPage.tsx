import { useCallback, useState } from 'react';
import { Search, X } from 'lucide-react';
import { Input } from '@/components/ui';
import { ASSET_TYPES } from '@/lib/character-card';
import type { LibraryAssetType } from '@/lib/types';
import { useRouteHeading } from '@/app/routeFocus';
import { AssetGrid } from './LibraryPage/AssetGrid';
import { CharacterCardList } from './LibraryPage/CharacterCardList';
import { ImageStudioDialog } from './LibraryPage/ImageStudioDialog';
import { ASSET_TYPE_ICONS, LibraryTabs } from './LibraryPage/LibraryTabs';

/** Every image production draws on, one tab per asset type; characters are cards. */
export function LibraryPage() {
  const pageHeading = useRouteHeading();
  const [tab, setTab] = useState<LibraryAssetType>('character');
  const [counts, setCounts] = useState<Partial<Record<LibraryAssetType, number>>>({});
  const [keyword, setKeyword] = useState('');
  const [studio, setStudio] = useState<{ open: boolean; type: LibraryAssetType }>({ open: false, type: 'character' });
  const [refresh, setRefresh] = useState(0);

  // A tab's count is that of the list it shows: none while its list is not shown.
  const onCount = useCallback(
    (count: number | null) =>
      setCounts((prev) => (prev[tab] === (count ?? undefined) ? prev : { ...prev, [tab]: count ?? undefined })),
    [tab],
  );
  const openStudio = useCallback((type: LibraryAssetType) => setStudio({ open: true, type }), []);
  const onSaved = useCallback(() => setRefresh((n) => n + 1), []);

  const items = ASSET_TYPES.map((t) => ({
    id: t.type,
    label: t.label,
    icon: ASSET_TYPE_ICONS[t.type],
    badge: counts[t.type] === undefined ? undefined : String(counts[t.type]),
  }));

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="library-page">
      <div className="shrink-0 border-b">
        <div className="mx-auto w-full max-w-5xl space-y-4 px-6 pt-6 pb-4">
          <header className="flex flex-wrap items-start gap-4">
            <div className="min-w-0 flex-1">
              <h1 ref={pageHeading} tabIndex={-1} className="text-xl font-semibold outline-none">素材库</h1>
              <p className="mt-1 text-sm text-muted-foreground">
                视频生产要用的所有图都存这里 —— 每个分类里「上传图片」或「AI 生图」备好，建任务时选进演员表或参考图，跨镜头保持一致
              </p>
            </div>
            <div className="relative w-64">
              <Search className="pointer-events-none absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                aria-label="搜索素材"
                className="pl-8 pr-8"
                placeholder={tab === 'character' ? '搜角色名 / 外貌' : '搜名称 / 备注'}
                value={keyword}
                onChange={(e) => setKeyword(e.target.value)}
              />
              {keyword && (
                <button
                  type="button"
                  aria-label="清空搜索"
                  className="absolute right-2 top-1/2 -translate-y-1/2 rounded p-0.5 text-muted-foreground hover:text-foreground"
                  onClick={() => setKeyword('')}
                >
                  <X className="size-3.5" />
                </button>
              )}
            </div>
          </header>
          <LibraryTabs items={items} value={tab} onChange={(id) => setTab(id as LibraryAssetType)} />
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-5xl px-6 py-5">
          {tab === 'character' ? (
            <CharacterCardList keyword={keyword} refreshKey={refresh} onCount={onCount} onGenerate={() => openStudio('character')} />
          ) : (
            <AssetGrid key={tab} type={tab} keyword={keyword} refreshKey={refresh} onCount={onCount} onGenerate={() => openStudio(tab)} />
          )}
        </div>
      </div>
      {studio.open && (
        <ImageStudioDialog
          assetType={studio.type}
          onSaved={onSaved}
          onClose={() => setStudio((s) => ({ ...s, open: false }))}
        />
      )}
    </div>
  );
}
