// The clip card's editing row: the text with the recipe's fields, the motion
// script and the opening and closing picture states. Each box saves when it
// loses focus.

import type { ReactNode } from 'react';
import { EditConflictNotice, useConflictTie } from '@/components/ui';
import type { EditBuffer } from '@/hooks/useEditBuffer';
import type { ClipData, RecipeClipField, VoiceSource } from '@/lib/types';
import { cn } from '@/lib/utils';
import { STATE_TEXT_MAX, nonEmptyToSave, stateToSave } from './clipCard';
import { RecipeFieldGrid } from './RecipeFieldGrid';
import type { ClipEdits } from './useClipEdits';

export interface ClipEditRowProps {
  edits: ClipEdits;
  editable: boolean;
  fields: readonly RecipeClipField[];
  data: ClipData | null | undefined;
  castNames: readonly string[];
  voiceSources: readonly VoiceSource[];
  inheritedVoiceName?: string;
  onEditField: (key: string, value: unknown) => Promise<unknown> | void;
}

const BOX =
  'w-full resize-y rounded-md border border-input bg-background px-2 py-1.5 text-xs leading-relaxed outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50';

/** Leaving a box: save what `toSave` allows, else drop the edit so the stored text shows again. */
function leave(box: EditBuffer, toSave: string | undefined) {
  if (toSave === undefined) box.abandon();
  else void box.commit();
}

function BoxLabel({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <span className="text-[11px] font-medium text-muted-foreground" title={title}>
      {children}
    </span>
  );
}

export function ClipEditRow({ edits, editable, ...rest }: ClipEditRowProps) {
  const { text, motionScript, entryState, exitState, shown } = edits;
  const textTie = useConflictTie(text);
  const motionTie = useConflictTie(motionScript);
  return (
    <div className="col-span-3 flex gap-2 border-t pt-2">
      <label className="flex min-w-0 flex-col gap-1" style={{ flex: '2 1 0' }}>
        <BoxLabel>台词 / 画面描述</BoxLabel>
        <textarea
          aria-label="台词 / 画面描述"
          {...textTie.field}
          rows={3}
          className={cn(BOX, text.conflict && 'border-amber-400')}
          value={text.value}
          disabled={!editable}
          onChange={(e) => text.change(e.target.value)}
          onBlur={() => leave(text, nonEmptyToSave(text.value, shown.text))}
        />
        <EditConflictNotice box={text} id={textTie.noticeId} />
        <RecipeFieldGrid
          fields={rest.fields}
          data={rest.data}
          castNames={rest.castNames}
          voiceSources={rest.voiceSources}
          inheritedVoiceName={rest.inheritedVoiceName}
          editable={editable}
          onSave={rest.onEditField}
        />
      </label>
      <label className="flex min-w-0 flex-col gap-1" style={{ flex: '1.3 1 0' }}>
        <BoxLabel title="本镜的时间轴动作剧本（起手→过程→落点），拼进视频提示词">动作脚本</BoxLabel>
        <textarea
          aria-label="动作脚本"
          {...motionTie.field}
          rows={4}
          className={cn(BOX, motionScript.conflict && 'border-amber-400')}
          placeholder="本镜的时间轴动作剧本（起手 → 过程 → 落点）"
          value={motionScript.value}
          disabled={!editable}
          onChange={(e) => motionScript.change(e.target.value)}
          onBlur={() => leave(motionScript, nonEmptyToSave(motionScript.value, shown.motionScript))}
        />
        <EditConflictNotice box={motionScript} id={motionTie.noticeId} />
      </label>
      <StateBox
        label="开场画面状态"
        title="首帧严格呈现的画面状态（人物位置/姿态/机位/光线/场景陈设），拼进生图与视频提示词"
        box={entryState}
        editable={editable}
        onBlur={() => leave(entryState, stateToSave(entryState.value, shown.entryState))}
      />
      <StateBox
        label="结尾画面状态"
        title="本镜结尾要收在的画面状态；同链下一镜的开场状态必须与之逐项一致（供下一镜无缝续拍）"
        box={exitState}
        editable={editable}
        onBlur={() => leave(exitState, stateToSave(exitState.value, shown.exitState))}
      />
    </div>
  );
}

/** One of the two frame-state boxes (opening and closing state of a shot). */
function StateBox(props: { label: string; title: string; box: EditBuffer; editable: boolean; onBlur: () => void }) {
  const tie = useConflictTie(props.box);
  return (
    <label className="flex min-w-0 flex-col gap-1" style={{ flex: '1 1 0' }}>
      <BoxLabel title={props.title}>{props.label}</BoxLabel>
      <textarea
        aria-label={props.label}
        {...tie.field}
        rows={3}
        maxLength={STATE_TEXT_MAX}
        className={cn(BOX, props.box.conflict && 'border-amber-400')}
        placeholder="旧规划无此字段，可手填或重新规划生成"
        value={props.box.value}
        disabled={!props.editable}
        onChange={(e) => props.box.change(e.target.value)}
        onBlur={props.onBlur}
      />
      <EditConflictNotice box={props.box} id={tie.noticeId} />
    </label>
  );
}
