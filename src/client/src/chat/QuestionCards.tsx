import { useId, type ReactNode } from 'react';
import { Check, Loader2 } from 'lucide-react';
import { Button, Input, Label } from '@/components/ui';
import { cn } from '@/lib/utils';
import { useCardState } from './cardState';
import { isPlainObject } from './types';
import {
  choiceAnswer,
  type AskUserAnswer,
  type AskUserField,
  type AskUserOption,
  type ChoiceAnswer,
  type ConfirmAnswer,
  type FormAnswer,
} from './askUser';

/**
 * The frame of every question card, named by its question. It can take the focus: the
 * keyboard is brought to a new card, and rests on an answered one until the next comes.
 */
export function QuestionFrame({
  question,
  kind,
  answered = false,
  children,
}: {
  question: string;
  kind: string;
  answered?: boolean;
  children: ReactNode;
}) {
  const questionId = useId();
  return (
    <div
      data-testid="ask-card"
      data-kind={kind}
      data-answered={answered || undefined}
      role="group"
      aria-labelledby={questionId}
      tabIndex={-1}
      className="rounded-xl border bg-card/80 p-3 shadow-xs backdrop-blur-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
    >
      <p id={questionId} className="mb-2.5 text-sm font-medium whitespace-pre-wrap">
        {question}
      </p>
      {children}
    </div>
  );
}

export function AnsweredChip({ children }: { children: ReactNode }) {
  return (
    <span className="inline-flex items-center gap-1 rounded-md border border-emerald-200 bg-emerald-50 px-2 py-0.5 text-xs text-emerald-700 dark:border-emerald-500/30 dark:bg-emerald-500/10 dark:text-emerald-400">
      <Check className="size-3" />
      {children}
    </span>
  );
}

interface CardProps<A> {
  /** Keeps the card's draft while the card is scrolled out of a long list (see useCardState). */
  stateKey?: string;
  question: string;
  answered: A | null;
  busy: boolean;
  onAnswer: (answer: AskUserAnswer) => void;
}

export function ChoiceCard({
  stateKey,
  question,
  options,
  multi,
  answered,
  busy,
  onAnswer,
}: CardProps<ChoiceAnswer> & { options: AskUserOption[]; multi: boolean }) {
  const [picked, setPicked] = useCardState<string[]>(stateKey && `${stateKey}:picked`, []);
  if (answered) {
    return (
      <QuestionFrame question={question} kind="choice" answered>
        <div className="flex flex-wrap gap-1.5">
          {(Array.isArray(answered.labels) ? answered.labels : []).map((label, i) => (
            <AnsweredChip key={`${label}-${i}`}>{label}</AnsweredChip>
          ))}
        </div>
      </QuestionFrame>
    );
  }
  const toggle = (value: string) =>
    setPicked((prev) => (prev.includes(value) ? prev.filter((v) => v !== value) : [...prev, value]));
  return (
    <QuestionFrame question={question} kind="choice">
      <div className="flex flex-col gap-1.5">
        {options.map((option) => {
          const selected = multi && picked.includes(option.value);
          return (
            <Button
              key={option.value}
              type="button"
              variant="outline"
              disabled={busy}
              aria-pressed={multi ? selected : undefined}
              className={cn(
                'h-auto min-h-9 w-full flex-col items-start justify-center gap-0.5 py-2 text-left whitespace-normal',
                selected && 'border-primary bg-primary/10 text-primary hover:bg-primary/15 hover:text-primary',
              )}
              onClick={() => (multi ? toggle(option.value) : onAnswer(choiceAnswer(options, [option.value])))}
            >
              <span className="flex w-full items-center gap-1.5 text-sm">
                {selected && <Check className="size-3.5" />}
                {option.label}
              </span>
              {option.hint && <span className="text-xs font-normal text-muted-foreground">{option.hint}</span>}
            </Button>
          );
        })}
        {multi && (
          <Button
            type="button"
            className="mt-1 w-full"
            disabled={busy || picked.length === 0}
            onClick={() => onAnswer(choiceAnswer(options, picked))}
          >
            {busy && <Loader2 className="animate-spin" />}
            {`确认选择（${picked.length}）`}
          </Button>
        )}
      </div>
    </QuestionFrame>
  );
}

export function ConfirmCard({
  question,
  confirmLabel,
  answered,
  busy,
  onAnswer,
}: CardProps<ConfirmAnswer> & { confirmLabel: string }) {
  if (answered) {
    return (
      <QuestionFrame question={question} kind="confirm" answered>
        <AnsweredChip>{answered.confirmed ? '已确认' : '已取消'}</AnsweredChip>
      </QuestionFrame>
    );
  }
  return (
    <QuestionFrame question={question} kind="confirm">
      <div className="flex gap-2">
        <Button size="sm" disabled={busy} onClick={() => onAnswer({ type: 'confirm', confirmed: true })}>
          {busy && <Loader2 className="animate-spin" />}
          {confirmLabel}
        </Button>
        <Button size="sm" variant="outline" disabled={busy} onClick={() => onAnswer({ type: 'confirm', confirmed: false })}>
          再想想
        </Button>
      </div>
    </QuestionFrame>
  );
}

export function FormCard({ stateKey, question, fields, answered, busy, onAnswer }: CardProps<FormAnswer> & { fields: AskUserField[] }) {
  const idBase = useId();
  const [values, setValues] = useCardState<Record<string, string>>(stateKey && `${stateKey}:values`, () =>
    Object.fromEntries(fields.map((f) => [f.key, typeof f.defaultValue === 'string' ? f.defaultValue : ''])),
  );
  if (answered) {
    const answeredValues = isPlainObject(answered.values) ? answered.values : {};
    return (
      <QuestionFrame question={question} kind="form" answered>
        <dl className="space-y-1 text-sm">
          {fields.map((f) => {
            const v = answeredValues[f.key];
            return (
              <div key={f.key}>
                <dt className="inline text-muted-foreground">{f.label}：</dt>
                {/* What the user typed keeps its own direction, and wraps. */}
                <dd dir="auto" className="inline [overflow-wrap:anywhere]">
                  {typeof v === 'string' && v !== '' ? v : '—'}
                </dd>
              </div>
            );
          })}
        </dl>
      </QuestionFrame>
    );
  }
  return (
    <QuestionFrame question={question} kind="form">
      <form
        className="flex flex-col gap-2.5"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy) onAnswer({ type: 'form', values });
        }}
      >
        {fields.map((f) => (
          <div key={f.key} className="flex flex-col gap-1">
            <Label htmlFor={`${idBase}-${f.key}`}>{f.label}</Label>
            <Input
              id={`${idBase}-${f.key}`}
              value={values[f.key] ?? ''}
              placeholder={f.placeholder}
              disabled={busy}
              onChange={(e) => setValues((prev) => ({ ...prev, [f.key]: e.target.value }))}
            />
          </div>
        ))}
        <Button type="submit" className="w-full" disabled={busy}>
          {busy && <Loader2 className="animate-spin" />}
          提交
        </Button>
      </form>
    </QuestionFrame>
  );
}
