// The recipe's extra clip fields under a clip's text, one editor per field type.

import type { ReactNode } from 'react';
import { useEditBuffer, type EditBuffer } from '@/hooks/useEditBuffer';
import type { ClipData, RecipeClipField, VoiceSource } from '@/lib/types';
import { EditConflictNotice, Select, useConflictTie } from '@/components/ui';
import { nameInText, shortName } from '@/lib/userText';
import { cn } from '@/lib/utils';
import { Switch } from './Switch';
import { refusal } from './clipSave';
import { NATIVE_VOICE, castOptions } from './recipeFields';

export interface RecipeFieldGridProps {
  fields: readonly RecipeClipField[];
  data: ClipData | null | undefined;
  castNames: readonly string[];
  voiceSources: readonly VoiceSource[];
  inheritedVoiceName?: string;
  editable: boolean;
  /**
   * Resolves once the saved value is back in `data` (or rejects with the failure). A text
   * names the text it began from (`base`); refused over a change made elsewhere, it resolves
   * with a `ClipSaveRefused`.
   */
  onSave: (key: string, value: unknown, base?: string | null) => Promise<unknown> | void;
}

export function RecipeFieldGrid({ fields, data, ...rest }: RecipeFieldGridProps) {
  if (fields.length === 0) return null;
  return (
    <div className="mt-2 grid grid-cols-2 gap-1.5 border-t pt-2" data-testid="recipe-fields">
      {fields.map((def) => (
        <div key={def.key} className={def.span === 2 ? 'col-span-2' : undefined}>
          <RecipeField def={def} value={data?.[def.key]} {...rest} />
        </div>
      ))}
    </div>
  );
}

export interface RecipeFieldProps extends Omit<RecipeFieldGridProps, 'fields' | 'data'> {
  def: RecipeClipField;
  value: unknown;
}

const EDITOR = 'h-6 w-full rounded border border-input bg-background px-1.5 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50';

function FieldLabel({ def }: { def: RecipeClipField }) {
  return (
    <span className="truncate text-[10px] leading-4 text-muted-foreground" title={def.hint || def.label}>
      {def.label}
      {def.required && <span className="ml-0.5 text-red-500">*</span>}
    </span>
  );
}


export function RecipeField({ def, value, castNames, voiceSources, inheritedVoiceName, editable, onSave }: RecipeFieldProps) {
  const disabled = !editable;
  const placeholder = def.hint || def.label;

  switch (def.type) {
    case 'cast_ref':
      return (
        <SelectField def={def} value={value} disabled={disabled} onSave={onSave} emptyLabel="（未指定）">
          {castOptions(castNames, value).map((name) => (
            <option key={name} value={name}>
              {shortName(name)}
            </option>
          ))}
        </SelectField>
      );
    case 'voice_source':
      return (
        <SelectField
          def={def}
          value={value}
          disabled={disabled}
          onSave={onSave}
          emptyLabel={inheritedVoiceName ? `跟随角色音色（${nameInText(inheritedVoiceName)}）` : '跟随角色音色（视频自带）'}
        >
          <option value={NATIVE_VOICE}>视频自带</option>
          {voiceSources.map((v) => (
            <option key={v.id} value={v.id}>
              {shortName(v.name)}
            </option>
          ))}
        </SelectField>
      );
    case 'enum':
      return (
        <SelectField def={def} value={value} disabled={disabled} onSave={onSave} emptyLabel="（未指定）">
          {(def.options ?? []).map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
        </SelectField>
      );
    case 'boolean':
      return (
        <div className="flex h-full min-h-6 items-center justify-between gap-2">
          <FieldLabel def={def} />
          <Switch
            className="origin-right scale-75"
            checked={value === true}
            disabled={disabled}
            title={def.hint || def.label}
            onCheckedChange={(next) => onSave(def.key, next)}
          />
        </div>
      );
    case 'number':
      return <NumberField def={def} value={value} disabled={disabled} onSave={onSave} />;
    case 'textarea':
      return <TextField def={def} value={value} disabled={disabled} onSave={onSave} multiline placeholder={placeholder} />;
    default:
      return <TextField def={def} value={value} disabled={disabled} onSave={onSave} placeholder={placeholder} />;
  }
}

/** Under a typed field: a failed save, or a change made elsewhere that the user has to answer. */
function BoxNotices({ box, noticeId }: { box: EditBuffer; noticeId: string }) {
  return (
    <>
      {box.error && <span className="text-[10px] leading-4 text-red-600 dark:text-red-400">保存失败：{box.error}</span>}
      <EditConflictNotice box={box} id={noticeId} className="mt-0.5" />
    </>
  );
}

interface EditorProps {
  def: RecipeClipField;
  value: unknown;
  disabled: boolean;
  onSave: RecipeFieldGridProps['onSave'];
}

/** A choice saved as soon as it changes; "" is the empty first option. */
function SelectField({ def, value, disabled, onSave, emptyLabel, children }: EditorProps & { emptyLabel: string; children: ReactNode }) {
  return (
    <label className="flex min-w-0 flex-col">
      <FieldLabel def={def} />
      <Select
        aria-label={def.label}
        className={cn(EDITOR, 'pr-6 shadow-none')}
        title={def.hint ?? undefined}
        disabled={disabled}
        value={typeof value === 'string' ? value : ''}
        onChange={(e) => onSave(def.key, e.target.value)}
      >
        <option value="">{emptyLabel}</option>
        {children}
      </Select>
    </label>
  );
}

function NumberField({ def, value, disabled, onSave }: EditorProps) {
  // A save settles once the page's reload shows it; "4.50" is then shown as 4.5.
  const box = useEditBuffer(
    typeof value === 'number' ? String(value) : '',
    async (t) => {
      await onSave(def.key, Number(t));
    },
    { asStored: (t) => String(Number(t)) },
  );
  const tie = useConflictTie(box);
  const commit = () => {
    const n = Number(box.value);
    // An emptied box, or the stored number again, saves nothing: the stored value shows.
    if (box.value.trim() === '' || n === value) box.abandon();
    // Text that is no number stays as typed.
    else if (Number.isFinite(n)) void box.commit();
  };
  return (
    <label className="flex min-w-0 flex-col">
      <FieldLabel def={def} />
      <input
        type="number"
        aria-label={def.label}
        {...tie.field}
        className={cn(EDITOR, box.conflict && 'border-amber-400')}
        placeholder={def.hint || '0'}
        disabled={disabled}
        value={box.value}
        onChange={(e) => box.change(e.target.value)}
        onBlur={commit}
      />
      <BoxNotices box={box} noticeId={tie.noticeId} />
    </label>
  );
}

const textOf = (v: unknown) => (typeof v === 'string' ? v : '');

function TextField({ def, value, disabled, onSave, multiline, placeholder }: EditorProps & { multiline?: boolean; placeholder: string }) {
  const box = useEditBuffer(
    textOf(value),
    async (t, base) => refusal(await onSave(def.key, t, base), (c) => textOf(c.data?.[def.key])),
    { normalize: (t) => t.trim() },
  );
  const tie = useConflictTie(box);
  // An emptied box saves nothing: the stored value shows again.
  const commit = () => (box.value.trim() === '' ? box.abandon() : void box.commit());
  const common = {
    'aria-label': def.label,
    ...tie.field,
    placeholder,
    disabled,
    value: box.value,
    onBlur: commit,
  };
  return (
    <label className="flex min-w-0 flex-col">
      <FieldLabel def={def} />
      {multiline ? (
        <textarea
          {...common}
          rows={2}
          className={cn(EDITOR, 'h-auto resize-y py-1 leading-snug', box.conflict && 'border-amber-400')}
          onChange={(e) => box.change(e.target.value)}
        />
      ) : (
        <input {...common} type="text" className={cn(EDITOR, box.conflict && 'border-amber-400')} onChange={(e) => box.change(e.target.value)} />
      )}
      <BoxNotices box={box} noticeId={tie.noticeId} />
    </label>
  );
}
