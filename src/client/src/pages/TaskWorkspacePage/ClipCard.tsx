// One clip of the storyboard: badges and quick controls, the keyframe with its
// frame chain, the library assets it needs, its video, and the script boxes.

import { UserRound, WandSparkles } from 'lucide-react';
import { QcBadge } from '@/components/QcPanel';
import { Button, EditConflictNotice, Select, useConflictTie } from '@/components/ui';
import { CAMERA_MOVES } from '@/lib/constants';
import { CLIP_BEAT_LABELS, labelOf } from '@/lib/labels';
import type { QcEntry } from '@/lib/qc';
import type { AssetPlan, Clip, LibraryAssetType, RecipeClipField, VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { ClipAssetTile } from './ClipAssetTile';
import { ClipEditRow } from './ClipEditRow';
import { ClipKeyframeColumn } from './ClipKeyframeColumn';
import { ClipVideoColumn } from './ClipVideoColumn';
import { chainColor, chainNumber, chainSeqOf, clipAssetTiles, durationToSave, frameSizes, type PreviewKind } from './clipCard';
import { inheritedVoiceName } from './recipeFields';
import { useClipEdits } from './useClipEdits';
import type { AssetMap } from './workspace';

export interface ClipCardProps {
  clip: Clip;
  aspect: string;
  prevClip?: Clip;
  chainTotal: number;
  editable: boolean;
  producing: boolean;
  busy: boolean;
  fields: readonly RecipeClipField[];
  castNames: readonly string[];
  plan?: AssetPlan | null;
  assetMap: AssetMap;
  voiceSources: readonly VoiceSource[];
  cardVoiceMap: Readonly<Record<string, string>>;
  qcEntry?: QcEntry;
  /**
   * The direct saves resolve once the saved value is back in the card (or reject with the
   * failure). A text save names the text it began from (`base`, when known); one refused over
   * a change made elsewhere resolves with a `ClipSaveRefused`.
   */
  onEditText: (text: string, base?: string | null) => Promise<unknown> | void;
  onEditMotion: (motion: string) => void;
  onEditDuration: (durationMs: number) => Promise<unknown> | void;
  onEditField: (key: string, value: unknown, base?: string | null) => Promise<unknown> | void;
  onRewrite: () => void;
  onImage: () => void;
  onPickAsset: () => void;
  onPickNeed: (kind: LibraryAssetType, needName: string) => void;
  onVideo: () => void;
  onShowQc: () => void;
  onPreview: (kind: PreviewKind, url: string, name: string) => void;
}

export function ClipCard(props: ClipCardProps) {
  const { clip, aspect, chainTotal, editable, producing, busy, onPreview } = props;
  const sizes = frameSizes(aspect);
  const chainNo = chainNumber(clip.chainId);
  const color = chainNo !== undefined ? chainColor(chainNo) : undefined;
  const locked = busy || !editable;

  // Each box keeps the user's text until it is saved or dropped; loads only change what is stored.
  const edits = useClipEdits(clip, props);
  const secondsTie = useConflictTie(edits.seconds);
  const saveDuration = () => {
    // Text that gives no new duration stays in the box as typed.
    if (durationToSave(edits.seconds.value, clip.durationMs) !== undefined) void edits.seconds.commit();
  };
  const saveError = [edits.text, edits.seconds, edits.motionScript, edits.entryState, edits.exitState].find((b) => b.error)?.error;

  const tiles = clipAssetTiles(clip, props.plan, props.assetMap);

  return (
    <article
      data-testid="clip-card"
      data-clip-id={clip.id}
      className={cn('rounded-xl border bg-card p-3 shadow-xs', color && `border-l-2 ${color.border}`)}
      style={{ display: 'grid', gridTemplateColumns: `${sizes.keyframe}px ${sizes.asset}px minmax(0, 1fr)`, columnGap: 12, rowGap: 8 }}
    >
      {/* Header */}
      <header className="col-span-3 flex flex-wrap items-center gap-1.5">
        <span className="text-sm font-semibold tabular-nums">#{clip.index + 1}</span>
        {chainNo !== undefined && color && (
          <span title="同一链号的分镜画面连续：上一镜末帧 = 下一镜首帧" className={cn('rounded border px-1.5 py-px text-[11px] font-medium', color.badge)}>
            链{chainNo}·{chainSeqOf(clip) + 1}/{chainTotal}
          </span>
        )}
        {clip.beat && Object.prototype.hasOwnProperty.call(CLIP_BEAT_LABELS, clip.beat) && (
          <span className="rounded border px-1.5 py-px text-[11px] text-muted-foreground">{labelOf(CLIP_BEAT_LABELS, clip.beat)}</span>
        )}
        {(clip.characterNames ?? []).map((name) => (
          <span key={name} title={`本镜出场角色：${name}`} className="inline-flex items-center gap-0.5 rounded border bg-muted/50 px-1.5 py-px text-[11px]">
            <UserRound className="size-3" />
            {name}
          </span>
        ))}
        <QcBadge clip={clip} entry={props.qcEntry} onClick={props.onShowQc} />
        <div className="ml-auto flex items-center gap-1.5">
          <div className="w-[92px]">
            <Select
              aria-label="运镜"
              className="h-7 pl-1.5 pr-6 text-xs"
              value={clip.motion}
              disabled={!editable}
              onChange={(e) => props.onEditMotion(e.target.value)}
            >
              {CAMERA_MOVES.map((m) => (
                <option key={m.value} value={m.value}>
                  {m.label}
                </option>
              ))}
            </Select>
          </div>
          <input
            aria-label="时长（秒）"
            {...secondsTie.field}
            className={cn('h-7 w-[44px] rounded-md border border-input bg-background px-1 text-center text-xs tabular-nums disabled:opacity-50', edits.seconds.conflict && 'border-amber-400')}
            inputMode="decimal"
            value={edits.seconds.value}
            disabled={!editable}
            onChange={(e) => edits.seconds.change(e.target.value)}
            onBlur={saveDuration}
          />
          <span className="text-xs text-muted-foreground">秒</span>
          <Button needsBackend variant="outline" size="sm" className="h-7" title="AI 重写这一段的文案与画面提示词" disabled={locked} onClick={props.onRewrite}>
            <WandSparkles />
            AI 重写
          </Button>
        </div>
      </header>
      {edits.seconds.conflict && <EditConflictNotice box={edits.seconds} id={secondsTie.noticeId} className="col-span-3" />}

      {/* Column labels */}
      <div className="text-[11px] font-medium text-muted-foreground">帧链·关键帧</div>
      <div className="text-[11px] font-medium text-muted-foreground">素材（可预览·可更换）</div>
      <div className="text-[11px] font-medium text-muted-foreground">视频</div>

      <ClipKeyframeColumn
        clip={clip}
        prevClip={props.prevClip}
        height={sizes.row}
        producing={producing}
        locked={locked}
        onImage={props.onImage}
        onPickAsset={props.onPickAsset}
        onPreview={onPreview}
      />

      {/* Asset column */}
      <div className="grid min-w-0 grid-cols-2 gap-1.5" style={{ height: sizes.row, gridAutoRows: 'minmax(0, 1fr)' }} data-testid="asset-col">
        {tiles.map((tile) => (
          <ClipAssetTile key={tile.kind} tile={tile} locked={locked} onPreview={onPreview} onPick={props.onPickNeed} />
        ))}
      </div>

      <ClipVideoColumn
        clip={clip}
        height={sizes.row}
        producing={producing}
        busy={busy}
        locked={locked}
        onVideo={props.onVideo}
        onPreview={onPreview}
      />

      <ClipEditRow
        edits={edits}
        editable={editable}
        fields={props.fields}
        data={clip.data}
        castNames={props.castNames}
        voiceSources={props.voiceSources}
        inheritedVoiceName={inheritedVoiceName(clip, props.plan, props.cardVoiceMap, props.voiceSources)}
        onEditField={props.onEditField}
      />
      {saveError && (
        <p className="col-span-3 text-[11px] text-red-600 dark:text-red-400" role="alert" data-testid="clip-save-error">
          保存失败：{saveError}（改动仍在框里，离开输入框会再试）
        </p>
      )}
    </article>
  );
}
