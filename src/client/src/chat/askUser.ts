import type { CostPreviewConfig } from './costEstimate';

export type AskUserType = 'choice' | 'confirm' | 'form' | 'cost_preview';

export interface AskUserOption {
  value: string;
  label: string;
  hint?: string;
}

export interface AskUserField {
  key: string;
  label: string;
  placeholder?: string;
  defaultValue?: string;
}

export interface AskUserInput {
  type?: string;
  question?: string;
  options?: AskUserOption[];
  multi?: boolean;
  confirmLabel?: string;
  fields?: AskUserField[];
  estimate?: unknown;
}

export type ChoiceAnswer = { type: 'choice'; selected: string[]; labels: string[] };
export type ConfirmAnswer = { type: 'confirm'; confirmed: boolean };
export type FormAnswer = { type: 'form'; values: Record<string, string> };
export type CostPreviewAnswer = { type: 'cost_preview'; confirmed: boolean; config?: CostPreviewConfig };
export type SkippedAnswer = { type: 'skipped' };

export type AskUserAnswer = ChoiceAnswer | ConfirmAnswer | FormAnswer | CostPreviewAnswer | SkippedAnswer;

export function choiceAnswer(options: AskUserOption[], selected: string[]): ChoiceAnswer {
  return {
    type: 'choice',
    selected,
    labels: selected.map((value) => options.find((o) => o.value === value)?.label ?? value),
  };
}
