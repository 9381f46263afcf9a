// The form of a new character card: its name, held to names a storyboard can refer to,
// and its appearance sentence. Each dialog that makes a card sets its own texts around it.

import { useId, useState } from 'react';
import { Input, Label, Textarea } from '@/components/ui';
import { APPEARANCE_MAX_CHARS, APPEARANCE_PLACEHOLDER, cardNameProblem } from '@/lib/character-card';

export interface CardDraft {
  name: string;
  setName: (name: string) => void;
  appearance: string;
  setAppearance: (appearance: string) => void;
}

/** A draft card; `valid` when its name may be used, `trimmed` the name and appearance to send. */
export function useCardDraft(initialName: string, initialAppearance = '') {
  const [name, setName] = useState(initialName);
  const [appearance, setAppearance] = useState(initialAppearance);
  const trimmed = { name: name.trim(), appearance: appearance.trim() };
  // A blank name only keeps the button off; the hint below says what to type.
  const problem = trimmed.name === '' ? null : cardNameProblem(trimmed.name);
  return { draft: { name, setName, appearance, setAppearance }, trimmed, problem, valid: trimmed.name !== '' && problem === null };
}

export interface CardFormFieldsProps {
  draft: CardDraft;
  /** Why the name cannot be used, shown in place of `nameHint`. */
  problem: string | null;
  nameHint: string;
  namePlaceholder?: string;
  appearanceLabel: string;
  /** A line under the appearance field. */
  appearanceHint?: string;
}

export function CardFormFields({ draft, problem, nameHint, namePlaceholder, appearanceLabel, appearanceHint }: CardFormFieldsProps) {
  const nameId = useId();
  const appearanceId = useId();
  return (
    <>
      <div className="space-y-1.5">
        <Label htmlFor={nameId}>角色名（分镜里用的称呼）</Label>
        <Input id={nameId} autoFocus placeholder={namePlaceholder} value={draft.name} onChange={(e) => draft.setName(e.target.value)} />
        {problem ? (
          <p className="text-xs text-destructive">{problem}</p>
        ) : (
          <p className="text-xs text-muted-foreground">{nameHint}</p>
        )}
      </div>
      <div className="space-y-1.5">
        <div className="flex items-center">
          <Label htmlFor={appearanceId} className="flex-1">
            {appearanceLabel}
          </Label>
          <span className="text-xs tabular-nums text-muted-foreground">
            {draft.appearance.length}/{APPEARANCE_MAX_CHARS}
          </span>
        </div>
        <Textarea
          id={appearanceId}
          rows={3}
          maxLength={APPEARANCE_MAX_CHARS}
          placeholder={APPEARANCE_PLACEHOLDER}
          value={draft.appearance}
          onChange={(e) => draft.setAppearance(e.target.value)}
        />
        {appearanceHint && <p className="text-[11px] text-muted-foreground">{appearanceHint}</p>}
      </div>
    </>
  );
}
