import type { UIMessageChunk } from 'ai';

// One agent answer as the page's chat core reads it: a UI-message stream of steps, text
// that grows in deltas, and tool calls. The directors speak through this class only, so
// the rules of the protocol live in one place:
//   - a tool's output always follows its input;
//   - a turn ends on a step without tool calls (or on an open ask_user question), because
//     the page re-posts at once when the last step holds tool calls that all have results.

export interface AskChoiceOption {
  value: string;
  label: string;
  hint?: string;
}

export interface AskFormField {
  key: string;
  label: string;
  placeholder?: string;
  defaultValue?: string;
}

/** The `input` of an ask_user call; `stage` tells the director later which question it was. */
export type AskUserInput = { stage: string; question: string } & (
  | { type: 'choice'; options: AskChoiceOption[]; multi: boolean }
  | { type: 'confirm'; confirmLabel?: string }
  | { type: 'form'; fields: AskFormField[] }
  | { type: 'cost_preview'; estimate: object }
);

export interface TurnOptions {
  write(chunk: UIMessageChunk): void;
  /** Aborted when the client goes away; every pause ends early then. */
  signal: AbortSignal;
  /** Time multiplier: pauses are divided by it (tests run fast). */
  speed: number;
  newId(prefix: string): string;
}

export type ToolResult<T> = { ok: true; output: T } | { ok: false; error: string };

export class TurnAborted extends Error {
  constructor() {
    super('client went away');
    this.name = 'TurnAborted';
  }
}

const DELTA_CHARS = 6;
/** Pause between two text deltas at speed 1, so streaming is visible. */
const DELTA_DELAY_MS = 40;
/** How long a back-end tool "runs" at speed 1 before its result, so its running row shows. */
const TOOL_RUN_MS = 250;

export class Turn {
  private stepOpen = false;
  /** Whether the latest step (open or closed) holds a tool call. */
  private stepHasTool = false;
  private contentParts = 0;
  private ended = false;
  private openAsk = false;

  constructor(private readonly opts: TurnOptions) {}

  /** True once text or a tool call was streamed. */
  get hasContent(): boolean {
    return this.contentParts > 0;
  }

  get isEnded(): boolean {
    return this.ended;
  }

  begin(messageId: string): void {
    this.opts.write({ type: 'start', messageId });
  }

  /** Waits `ms` of simulated time (divided by the speed) unless the client leaves first. */
  pause(ms: number): Promise<void> {
    return this.wait(ms / Math.max(this.opts.speed, 0.001));
  }

  private async wait(ms: number): Promise<void> {
    const { signal } = this.opts;
    if (signal.aborted) throw new TurnAborted();
    if (ms <= 0) return;
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => {
        signal.removeEventListener('abort', onAbort);
        resolve();
      }, ms);
      const onAbort = () => {
        clearTimeout(timer);
        reject(new TurnAborted());
      };
      signal.addEventListener('abort', onAbort, { once: true });
    });
  }

  /** Closes the running step; the next text or tool opens a new one. */
  endStep(): void {
    if (!this.stepOpen) return;
    this.opts.write({ type: 'finish-step' });
    this.stepOpen = false;
  }

  /** Starts a fresh step, closing the running one. */
  newStep(): void {
    this.endStep();
    this.ensureStep();
  }

  private ensureStep(): void {
    this.assertWritable();
    if (this.stepOpen) return;
    this.opts.write({ type: 'start-step' });
    this.stepOpen = true;
    this.stepHasTool = false;
  }

  private assertWritable(): void {
    if (this.opts.signal.aborted) throw new TurnAborted();
    if (this.ended) throw new Error('turn already ended');
    if (this.openAsk) throw new Error('a turn ends with its open ask_user question');
  }

  /** Streams a text part in several deltas. */
  async say(text: string): Promise<void> {
    if (!text.trim()) return;
    this.ensureStep();
    const id = this.opts.newId('txt');
    this.opts.write({ type: 'text-start', id });
    this.contentParts++;
    const chars = Array.from(text);
    for (let i = 0; i < chars.length; i += DELTA_CHARS) {
      if (i > 0) await this.pause(DELTA_DELAY_MS);
      this.opts.write({ type: 'text-delta', id, delta: chars.slice(i, i + DELTA_CHARS).join('') });
    }
    this.opts.write({ type: 'text-end', id });
  }

  /**
   * A tool the back end runs itself: input first, then the output or the error. A thrown
   * error becomes the call's error text; the turn goes on.
   */
  async tool<T>(name: string, input: object, run: () => Promise<T> | T): Promise<ToolResult<T>> {
    const toolCallId = this.startTool(name);
    await this.pause(DELTA_DELAY_MS);
    this.opts.write({ type: 'tool-input-available', toolCallId, toolName: name, input });
    await this.pause(TOOL_RUN_MS);
    let result: ToolResult<T>;
    try {
      result = { ok: true, output: await run() };
    } catch (err) {
      if (err instanceof TurnAborted) throw err;
      result = { ok: false, error: err instanceof Error && err.message ? err.message : String(err) };
    }
    if (this.opts.signal.aborted) throw new TurnAborted();
    if (result.ok) this.opts.write({ type: 'tool-output-available', toolCallId, output: result.output });
    else this.opts.write({ type: 'tool-output-error', toolCallId, errorText: result.error });
    return result;
  }

  /**
   * A question for the user. The page answers it, so no output follows, and nothing else
   * may follow in this turn: the page continues once the answer is in.
   */
  async ask(input: AskUserInput): Promise<string> {
    const toolCallId = this.startTool('ask_user');
    await this.pause(DELTA_DELAY_MS);
    this.opts.write({ type: 'tool-input-available', toolCallId, toolName: 'ask_user', input });
    this.openAsk = true;
    return toolCallId;
  }

  private startTool(name: string): string {
    this.ensureStep();
    const toolCallId = this.opts.newId(`call_${name}`);
    this.opts.write({ type: 'tool-input-start', toolCallId, toolName: name });
    this.stepHasTool = true;
    this.contentParts++;
    return toolCallId;
  }

  /**
   * Ends the answer properly. After back-end tools the last step would hold only finished
   * calls, which makes the page re-post at once; such a turn must close with text first.
   */
  finish(): void {
    if (this.ended) return;
    if (this.stepHasTool && !this.openAsk) throw new Error('a turn must end on a step without tool calls');
    this.endStep();
    this.opts.write({ type: 'finish', finishReason: this.openAsk ? 'tool-calls' : 'stop' });
    this.ended = true;
  }

  /** Ends the answer with an error the page shows in its error bar. */
  fail(errorText: string): void {
    if (this.ended) return;
    this.endStep();
    this.opts.write({ type: 'error', errorText });
    this.ended = true;
  }

  /**
   * Ends the answer without its end: the route that streams this turn then drops the
   * connection, as a crashed or restarted service would.
   */
  cut(): void {
    this.ended = true;
  }
}
