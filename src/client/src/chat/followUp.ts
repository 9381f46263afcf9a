import type { ChatMessage } from './types';
import { isToolPartType, partsOf } from './types';

/**
 * Whether the chat continues by itself: the last answer's current step has client-visible tool
 * calls, all of them finished (a preliminary output does not count), and no text after them is
 * still growing. An open ask_user question therefore waits for the user.
 */
export function shouldAutoFollowUp({ messages }: { messages: ChatMessage[] }): boolean {
  const last = messages[messages.length - 1];
  if (!last || last.role !== 'assistant') return false;
  const parts = partsOf(last);
  let stepStart = -1;
  parts.forEach((p, i) => {
    if (p.type === 'step-start') stepStart = i;
  });
  const step = parts.slice(stepStart + 1);
  const isCounted = (p: (typeof step)[number]) => isToolPartType(p.type) && p.providerExecuted !== true;
  const tools = step.filter(isCounted);
  if (tools.length === 0) return false;
  let lastTool = -1;
  step.forEach((p, i) => {
    if (isCounted(p)) lastTool = i;
  });
  if (step.slice(lastTool + 1).some((p) => p.type === 'text' && p.state !== 'done')) return false;
  return tools.every(
    (p) => (p.state === 'output-available' && p.preliminary !== true) || p.state === 'output-error',
  );
}
