import { useRef } from 'react';
import { Loader2, SkipForward } from 'lucide-react';
import type { LoosePart } from './types';
import { isPlainObject } from './types';
import type { AskUserAnswer, AskUserInput, ChoiceAnswer, ConfirmAnswer, CostPreviewAnswer, FormAnswer } from './askUser';
import { useCardState } from './cardState';
import { CostPreviewCard } from './CostPreviewCard';
import { ChoiceCard, ConfirmCard, FormCard } from './QuestionCards';

export interface AskUserCardProps {
  part: LoosePart;
  streaming: boolean;
  onToolAnswer: (toolCallId: string, answer: AskUserAnswer) => void;
}

function answerOfType<T extends AskUserAnswer>(answer: AskUserAnswer | null, type: T['type']): T | null {
  return answer && answer.type === type ? (answer as T) : null;
}

/** The question tool the page answers itself: choice, confirmation, form or cost preview. */
export function AskUserCard({ part, streaming, onToolAnswer }: AskUserCardProps) {
  // A card is answered once: the first answer is sent and shown at once,
  // before the chat has put it into the part; later presses send nothing.
  const stateKey = typeof part.toolCallId === 'string' ? part.toolCallId : undefined;
  const [sent, setSent] = useCardState<AskUserAnswer | null>(stateKey && `${stateKey}:sent`, null);
  const answeredRef = useRef(sent !== null);
  const input = isPlainObject(part.input) ? (part.input as AskUserInput) : null;
  if (!input) {
    return (
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        <Loader2 className="size-3.5 animate-spin" />
        正在准备选项…
      </div>
    );
  }
  const stored =
    part.state === 'output-available' && isPlainObject(part.output) ? (part.output as AskUserAnswer) : null;
  const answer = stored ?? sent;
  const busy = streaming && !answer;
  const question = typeof input.question === 'string' ? input.question : '';
  const toolCallId = String(part.toolCallId ?? '');
  const onAnswer = (a: AskUserAnswer) => {
    if (answeredRef.current || stored) return;
    answeredRef.current = true;
    setSent(a);
    onToolAnswer(toolCallId, a);
  };

  if (answer?.type === 'skipped') {
    return (
      <div className="flex items-center gap-1.5 text-xs text-muted-foreground" data-testid="ask-skipped">
        <SkipForward className="size-3.5" />
        {`已跳过「${question}」`}
      </div>
    );
  }

  switch (input.type) {
    case 'choice':
      return (
        <ChoiceCard
          stateKey={stateKey}
          question={question}
          options={Array.isArray(input.options) ? input.options : []}
          multi={input.multi === true}
          answered={answerOfType<ChoiceAnswer>(answer, 'choice')}
          busy={busy}
          onAnswer={onAnswer}
        />
      );
    case 'confirm':
      return (
        <ConfirmCard
          stateKey={stateKey}
          question={question}
          confirmLabel={input.confirmLabel || '确认'}
          answered={answerOfType<ConfirmAnswer>(answer, 'confirm')}
          busy={busy}
          onAnswer={onAnswer}
        />
      );
    case 'form':
      return (
        <FormCard
          stateKey={stateKey}
          question={question}
          fields={Array.isArray(input.fields) ? input.fields : []}
          answered={answerOfType<FormAnswer>(answer, 'form')}
          busy={busy}
          onAnswer={onAnswer}
        />
      );
    case 'cost_preview':
      if (input.estimate === undefined || input.estimate === null) return null;
      return (
        <CostPreviewCard
          stateKey={stateKey}
          question={question}
          estimate={input.estimate}
          answered={answerOfType<CostPreviewAnswer>(answer, 'cost_preview')}
          busy={busy}
          onAnswer={onAnswer}
        />
      );
    default:
      return null;
  }
}
