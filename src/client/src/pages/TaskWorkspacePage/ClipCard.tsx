// One clip of the storyboard: badges and quick controls, the keyframe with its
// frame chain, the library assets it needs, its video, and the script boxes.

import type { ReactNode } from 'react';
import { ImagePlus, Loader2, RefreshCw, UserRound, WandSparkles } from 'lucide-react';
import { QcBadge } from '@/components/QcPanel';
import { useEditBuffer, type EditBuffer } from '@/hooks/useEditBuffer';
import { Button, Select, VideoPlayer } from '@/components/ui';
import { mediaUrl } from '@/lib/api';
import { CAMERA_MOVES } from '@/lib/constants';
import { CLIP_BEAT_LABELS, labelOf } from '@/lib/labels';
import type { QcEntry } from '@/lib/qc';
import type { AssetPlan, Clip, LibraryAssetType, RecipeClipField, VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { HoverPreview } from './HoverPreview';
import { ProgressSlot } from './ProgressSlot';
import { RecipeFieldGrid } from './RecipeFieldGrid';
import {
  STATE_TEXT_MAX,
  chainColor,
  chainNumber,
  chainSeqOf,
  clipAssetTiles,
  durationToSave,
  frameSizes,
  isChainHead,
  isContinuation,
  nonEmptyToSave,
  secondsShown,
  shownMotionScript,
  shownStateText,
  stateToSave,
  type AssetTile,
} from './clipCard';
import { inheritedVoiceName } from './recipeFields';
import type { AssetMap } from './workspace';

export type PreviewKind = 'image' | 'video';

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
  /** The direct saves resolve once the saved value is back in the card (or reject with the failure). */
  onEditText: (text: string) => Promise<unknown> | void;
  onEditMotion: (motion: string) => void;
  onEditDuration: (durationMs: number) => Promise<unknown> | void;
  onEditField: (key: string, value: unknown) => Promise<unknown> | void;
  onRewrite: () => void;
  onImage: () => void;
  onPickAsset: () => void;
  onPickNeed: (kind: LibraryAssetType, needName: string) => void;
  onVideo: () => void;
  onShowQc: () => void;
  onPreview: (kind: PreviewKind, url: string, name: string) => void;
}

const trim = (t: string) => t.trim();

/** Leaving a box: save what `toSave` allows, else drop the edit so the stored text shows again. */
function leave(box: EditBuffer, toSave: string | number | undefined) {
  if (toSave === undefined) box.abandon();
  else void box.commit();
}

const SMALL_BTN = 'h-6 gap-1 px-2 text-[11px] has-[>svg]:px-1.5 [&_svg:not([class*=size-])]:size-3';

function DashedBox({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <div className={cn('flex size-full flex-col items-center justify-center gap-1.5 rounded-lg border border-dashed p-2 text-center text-xs text-muted-foreground', className)}>
      {children}
    </div>
  );
}

function Tag({ className, children, title }: { className?: string; children: ReactNode; title?: string }) {
  return (
    <span title={title} className={cn('pointer-events-none absolute rounded bg-black/60 px-1.5 py-px text-[10px] font-medium text-white', className)}>
      {children}
    </span>
  );
}

export function ClipCard(props: ClipCardProps) {
  const { clip, aspect, prevClip, chainTotal, editable, producing, busy, onPreview } = props;
  const n = clip.index + 1;
  const sizes = frameSizes(aspect);
  const data = clip.data ?? {};

  const keyframeUrl = mediaUrl(clip.image?.path);
  const videoUrl = mediaUrl(clip.video?.path);
  const lastFrameUrl = mediaUrl(clip.lastFrame?.path);
  const genKeyframe = clip.status === 'image_pending';
  const genVideo = clip.status === 'motion_pending';
  const chainNo = chainNumber(clip.chainId);
  const color = chainNo !== undefined ? chainColor(chainNo) : undefined;
  const head = isChainHead(clip);
  const continuation = isContinuation(clip, prevClip);
  const inheritedUrl = continuation ? mediaUrl(prevClip?.lastFrame?.path) : undefined;
  const stale = data.chainStale === true;
  const isT2v = clip.visualMode === 't2v';
  const locked = busy || !editable;

  // Each box keeps the user's text until it is saved or dropped; loads only change what is stored.
  const storedText = clip.text ?? '';
  const motionShown = shownMotionScript(data.motionScript);
  const entryShown = shownStateText(data.entryState);
  const exitShown = shownStateText(data.exitState);
  const text = useEditBuffer(storedText, async (t) => props.onEditText(t), { normalize: trim });
  const seconds = useEditBuffer(secondsShown(clip.durationMs), async (t) => {
    const ms = durationToSave(t, clip.durationMs);
    if (ms !== undefined) await props.onEditDuration(ms);
  });
  const motionScript = useEditBuffer(motionShown, async (t) => props.onEditField('motionScript', t), { normalize: trim });
  const entryState = useEditBuffer(entryShown, async (t) => props.onEditField('entryState', t), { normalize: trim });
  const exitState = useEditBuffer(exitShown, async (t) => props.onEditField('exitState', t), { normalize: trim });

  const saveDuration = () => {
    // Text that gives no new duration stays in the box as typed.
    if (durationToSave(seconds.value, clip.durationMs) !== undefined) void seconds.commit();
  };
  const saveError = [text, seconds, motionScript, entryState, exitState].find((b) => b.error)?.error;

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
        <span className="text-sm font-semibold tabular-nums">#{n}</span>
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
            className="h-7 w-[44px] rounded-md border border-input bg-background px-1 text-center text-xs tabular-nums disabled:opacity-50"
            inputMode="decimal"
            value={seconds.value}
            disabled={!editable}
            onChange={(e) => seconds.change(e.target.value)}
            onBlur={saveDuration}
          />
          <span className="text-xs text-muted-foreground">秒</span>
          <Button variant="outline" size="sm" className="h-7" title="AI 重写这一段的文案与画面提示词" disabled={locked} onClick={props.onRewrite}>
            <WandSparkles />
            AI 重写
          </Button>
        </div>
      </header>

      {/* Column labels */}
      <div className="text-[11px] font-medium text-muted-foreground">帧链·关键帧</div>
      <div className="text-[11px] font-medium text-muted-foreground">素材（可预览·可更换）</div>
      <div className="text-[11px] font-medium text-muted-foreground">视频</div>

      {/* Keyframe column */}
      <div className="flex min-w-0 flex-col gap-1.5" data-testid="keyframe-col">
        <div className="relative" style={{ height: sizes.row }}>
          {isT2v ? (
            <DashedBox>文生视频 · 无关键帧</DashedBox>
          ) : genKeyframe ? (
            <DashedBox className="border-amber-300 bg-amber-50/60 text-amber-700 dark:border-amber-800 dark:bg-amber-950/30 dark:text-amber-300">
              <Loader2 className="size-5 animate-spin" />
              生图中
            </DashedBox>
          ) : continuation && inheritedUrl ? (
            <>
              <HoverPreview
                src={inheritedUrl}
                kind="image"
                label={`片段 ${n} 承接帧（上镜末帧）`}
                className="size-full cursor-zoom-in overflow-hidden rounded-lg bg-black"
                onClick={() => onPreview('image', inheritedUrl, `片段 ${n} 承接帧（上镜末帧）`)}
              >
                <img src={inheritedUrl} alt={`片段 ${n} 承接帧`} className="size-full object-contain" />
              </HoverPreview>
              <Tag className="left-1.5 top-1.5">承接 #{(prevClip?.index ?? 0) + 1} 末帧</Tag>
              {producing && !keyframeUrl && (
                <span className="absolute bottom-1.5 left-1.5 inline-flex items-center gap-1 rounded bg-amber-500 px-1.5 py-px text-[10px] font-medium text-white">
                  <Loader2 className="size-3 animate-spin" />
                  参考板排队中
                </span>
              )}
              {keyframeUrl && (
                <button
                  type="button"
                  title="本镜参考板（i2v 的 ref_image_1）"
                  className="absolute bottom-1.5 right-1.5 h-14 w-10 overflow-hidden rounded border-2 border-white/80 bg-black shadow"
                  onClick={() => onPreview('image', keyframeUrl, `片段 ${n} 参考板`)}
                >
                  <img src={keyframeUrl} alt={`片段 ${n} 参考板`} className="size-full object-cover" />
                </button>
              )}
            </>
          ) : producing && clip.status === 'pending' ? (
            <ProgressSlot label="排队生图" hint="等待前面的镜头" />
          ) : keyframeUrl ? (
            <>
              <HoverPreview
                src={keyframeUrl}
                kind="image"
                label={`片段 ${n} 关键帧`}
                className="size-full cursor-zoom-in overflow-hidden rounded-lg bg-black"
                onClick={() => onPreview('image', keyframeUrl, `片段 ${n} 关键帧`)}
              >
                <img src={keyframeUrl} alt={`片段 ${n} 关键帧`} className="size-full object-contain" />
              </HoverPreview>
              {head && <Tag className="left-1.5 top-1.5">链首 · 开场帧</Tag>}
            </>
          ) : (
            <DashedBox>
              <Button size="sm" className={SMALL_BTN} disabled={locked} onClick={props.onImage}>
                <ImagePlus />
                AI 生成
              </Button>
              <span>或</span>
              <Button variant="outline" size="sm" className={SMALL_BTN} title="从素材库选一张图直接作为本镜关键帧（跳过 AI 生图）" disabled={locked} onClick={props.onPickAsset}>
                选素材库图
              </Button>
            </DashedBox>
          )}
        </div>
        {((continuation && inheritedUrl) || keyframeUrl) && (
          <div className="flex gap-1.5">
            <Button
              variant="outline"
              size="sm"
              className={cn(SMALL_BTN, 'flex-1')}
              title={continuation ? '重新生成本镜参考板（不影响上镜末帧锚点）' : '重新生成本镜关键帧'}
              disabled={locked}
              onClick={props.onImage}
            >
              重新生成
            </Button>
            <Button variant="outline" size="sm" className={cn(SMALL_BTN, 'flex-1')} title="从素材库选一张图直接作为本镜关键帧（跳过 AI 生图）" disabled={locked} onClick={props.onPickAsset}>
              选素材库图
            </Button>
          </div>
        )}
      </div>

      {/* Asset column */}
      <div className="grid min-w-0 grid-cols-2 gap-1.5" style={{ height: sizes.row, gridAutoRows: 'minmax(0, 1fr)' }} data-testid="asset-col">
        {tiles.map((tile) => (
          <AssetTileView key={tile.kind} tile={tile} locked={locked} onPreview={onPreview} onPick={props.onPickNeed} />
        ))}
      </div>

      {/* Video column */}
      <div className="flex min-w-0 flex-col gap-1.5" data-testid="video-col">
        {stale && !genVideo && (
          <div className="flex items-center gap-2 rounded-md border border-amber-200 bg-amber-50 px-2 py-1 text-[11px] text-amber-700 dark:border-amber-900/60 dark:bg-amber-950/40 dark:text-amber-300">
            <span className="flex-1">需重出：上镜已重拍</span>
            <Button variant="outline" size="sm" className={SMALL_BTN} disabled={locked} onClick={props.onVideo}>
              重出本镜
            </Button>
          </div>
        )}
        <div className="relative" style={{ height: sizes.row }}>
          {genVideo ? (
            <ProgressSlot label="出片中" hint="R7 渲染中…" />
          ) : videoUrl ? (
            <>
              <HoverPreview
                src={videoUrl}
                kind="video"
                label={`片段 ${n} · 悬停静音预览`}
                className="flex size-full items-center justify-center overflow-hidden rounded-lg bg-black"
                onClick={() => onPreview('video', videoUrl, `片段 ${n} 视频`)}
              >
                <VideoPlayer
                  key={videoUrl}
                  src={videoUrl}
                  controls
                  preload="metadata"
                  className="max-h-full max-w-full"
                  onClick={(e) => e.preventDefault()}
                />
              </HoverPreview>
              {lastFrameUrl && (
                <button
                  type="button"
                  title={`末帧 → 片段 ${n + 1} 开场`}
                  className="absolute right-1.5 top-1.5 h-14 w-10 overflow-hidden rounded border-2 border-white/80 bg-black shadow"
                  onClick={() => onPreview('image', lastFrameUrl, `片段 ${n} 末帧`)}
                >
                  <img src={lastFrameUrl} alt={`片段 ${n} 末帧`} className="size-full object-cover" />
                </button>
              )}
            </>
          ) : clip.error ? (
            <div className="flex size-full flex-col items-center justify-center gap-2 rounded-lg border border-red-200 bg-red-50 p-3 text-center text-xs text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300">
              <span className="line-clamp-2 break-all">{clip.error.message}</span>
              <Button variant="outline" size="sm" className={SMALL_BTN} disabled={busy} onClick={props.onVideo}>
                仅重试此格
              </Button>
            </div>
          ) : producing ? (
            <ProgressSlot label="排队出片" hint={keyframeUrl ? '等待前面的镜头' : '等本镜关键帧'} />
          ) : (
            <button
              type="button"
              className="flex size-full flex-col items-center justify-center gap-1.5 rounded-lg border border-dashed text-xs text-muted-foreground transition-colors hover:border-primary hover:text-primary disabled:pointer-events-none disabled:opacity-50"
              title={!keyframeUrl && !isT2v ? '先有本镜关键帧才能出片（首帧是 i2v 的参考图）' : undefined}
              disabled={(!keyframeUrl && !isT2v) || locked}
              onClick={props.onVideo}
            >
              <RefreshCw className="size-5" />
              {!keyframeUrl && !isT2v ? '需先出关键帧' : '生成视频'}
            </button>
          )}
        </div>
        {videoUrl && !genVideo && (
          <Button variant="outline" size="sm" className={SMALL_BTN} title="重出本镜视频（关键帧不变）" disabled={locked} onClick={props.onVideo}>
            重出视频
          </Button>
        )}
      </div>

      {/* Editing row */}
      <div className="col-span-3 flex gap-2 border-t pt-2">
        <label className="flex min-w-0 flex-col gap-1" style={{ flex: '2 1 0' }}>
          <span className="text-[11px] font-medium text-muted-foreground">台词 / 画面描述</span>
          <textarea
            aria-label="台词 / 画面描述"
            rows={3}
            className={BOX}
            value={text.value}
            disabled={!editable}
            onChange={(e) => text.change(e.target.value)}
            onBlur={() => leave(text, nonEmptyToSave(text.value, storedText))}
          />
          <RecipeFieldGrid
            fields={props.fields}
            data={clip.data}
            castNames={props.castNames}
            voiceSources={props.voiceSources}
            inheritedVoiceName={inheritedVoiceName(clip, props.plan, props.cardVoiceMap, props.voiceSources)}
            editable={editable}
            onSave={props.onEditField}
          />
        </label>
        <label className="flex min-w-0 flex-col gap-1" style={{ flex: '1.3 1 0' }}>
          <span className="text-[11px] font-medium text-muted-foreground" title="本镜的时间轴动作剧本（起手→过程→落点），拼进视频提示词">
            动作脚本
          </span>
          <textarea
            aria-label="动作脚本"
            rows={4}
            className={BOX}
            placeholder="本镜的时间轴动作剧本（起手 → 过程 → 落点）"
            value={motionScript.value}
            disabled={!editable}
            onChange={(e) => motionScript.change(e.target.value)}
            onBlur={() => leave(motionScript, nonEmptyToSave(motionScript.value, motionShown))}
          />
        </label>
        <StateBox
          label="开场画面状态"
          title="首帧严格呈现的画面状态（人物位置/姿态/机位/光线/场景陈设），拼进生图与视频提示词"
          box={entryState}
          editable={editable}
          onBlur={() => leave(entryState, stateToSave(entryState.value, entryShown))}
        />
        <StateBox
          label="结尾画面状态"
          title="本镜结尾要收在的画面状态；同链下一镜的开场状态必须与之逐项一致（供下一镜无缝续拍）"
          box={exitState}
          editable={editable}
          onBlur={() => leave(exitState, stateToSave(exitState.value, exitShown))}
        />
      </div>
      {saveError && (
        <p className="col-span-3 text-[11px] text-red-600 dark:text-red-400" role="alert" data-testid="clip-save-error">
          保存失败：{saveError}（改动仍在框里，离开输入框会再试）
        </p>
      )}
    </article>
  );
}

const BOX =
  'w-full resize-y rounded-md border border-input bg-background px-2 py-1.5 text-xs leading-relaxed outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50';

/** One of the two frame-state boxes (opening and closing state of a shot). */
function StateBox(props: { label: string; title: string; box: EditBuffer; editable: boolean; onBlur: () => void }) {
  return (
    <label className="flex min-w-0 flex-col gap-1" style={{ flex: '1 1 0' }}>
      <span className="text-[11px] font-medium text-muted-foreground" title={props.title}>
        {props.label}
      </span>
      <textarea
        aria-label={props.label}
        rows={3}
        maxLength={STATE_TEXT_MAX}
        className={BOX}
        placeholder="旧规划无此字段，可手填或重新规划生成"
        value={props.box.value}
        disabled={!props.editable}
        onChange={(e) => props.box.change(e.target.value)}
        onBlur={props.onBlur}
      />
    </label>
  );
}

function AssetTileView({
  tile,
  locked,
  onPreview,
  onPick,
}: {
  tile: AssetTile;
  locked: boolean;
  onPreview: ClipCardProps['onPreview'];
  onPick: ClipCardProps['onPickNeed'];
}) {
  const { kind, icon, label, hint, shown, extra } = tile;
  if (tile.needs.length === 0) {
    return (
      <div data-testid="asset-tile" data-kind={kind} data-state="none" title={`${label}：本镜不需要`} className="flex flex-col items-center justify-center rounded-md border border-dashed text-[11px] text-muted-foreground/50">
        <span className="text-base opacity-50">{icon}</span>
        {label}
      </div>
    );
  }
  const more = extra > 0 ? ` +${extra}` : '';
  if (tile.complete) {
    const first = mediaUrl(tile.paths[0]) as string;
    const previewLabel = `${label}「${shown[0]}」`;
    return (
      <div data-testid="asset-tile" data-kind={kind} data-state="bound" className="group relative min-h-0 overflow-hidden rounded-md border bg-black">
        <HoverPreview
          src={first}
          kind="image"
          label={previewLabel}
          title={`${label}「${shown.join('、')}」· 点击预览`}
          className="flex size-full cursor-zoom-in"
          onClick={() => onPreview('image', first, previewLabel)}
        >
          {tile.paths.map((p, i) => (
            <img key={i} src={mediaUrl(p)} alt={`${label}「${shown[i]}」`} className="min-w-0 flex-1 object-cover" />
          ))}
        </HoverPreview>
        <span className="pointer-events-none absolute left-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">{label}</span>
        {extra > 0 && <span className="pointer-events-none absolute right-1 top-1 rounded bg-black/60 px-1 text-[10px] text-white">+{extra}</span>}
        <span className="pointer-events-none absolute inset-x-0 bottom-0 truncate bg-black/60 px-1 text-[10px] text-white">
          {shown.join('、')}
          {more}
        </span>
        {/* The actions sit in a strip above the caption, so the picture itself keeps its hover preview and click. */}
        <div className="pointer-events-none absolute inset-x-0 bottom-4 flex justify-center gap-1 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100 [&>button]:pointer-events-auto">
          <button type="button" className="rounded bg-white/90 px-1.5 py-px text-[10px] text-black" onClick={() => onPreview('image', first, previewLabel)}>
            预览
          </button>
          <button type="button" className="rounded bg-white/90 px-1.5 py-px text-[10px] text-black disabled:opacity-50" disabled={locked} onClick={() => onPick(kind, shown[0])}>
            更换
          </button>
        </div>
      </div>
    );
  }
  return (
    <div
      data-testid="asset-tile"
      data-kind={kind}
      data-state="unbound"
      title={`${label}「${shown.join('、')}」未落实 · ${hint}`}
      className="flex min-h-0 flex-col items-center justify-center gap-0.5 overflow-hidden rounded-md border border-dashed border-amber-300 bg-amber-50/60 px-1 text-center text-[10px] text-amber-700 dark:border-amber-800 dark:bg-amber-950/30 dark:text-amber-300"
    >
      <span className="text-sm leading-none">{icon}</span>
      <span className="font-medium">{label}未落实</span>
      <span className="w-full truncate">
        {shown[0]}
        {more}
      </span>
      <button
        type="button"
        className="rounded border border-amber-300 bg-background/70 px-1.5 text-[10px] hover:bg-background disabled:opacity-50 dark:border-amber-800"
        disabled={locked}
        onClick={() => onPick(kind, shown[0])}
      >
        去落实
      </button>
    </div>
  );
}

