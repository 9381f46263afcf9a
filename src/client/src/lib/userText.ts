// A name the user gave (a file, a task, a card, a voice) inside the app's own sentence:
// fenced off for the bidirectional algorithm, so a right-to-left mark in it cannot turn
// the sentence around, and kept short, so a name of any length leaves the sentence readable.

const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

/** Longest name a sentence carries whole; a longer one keeps its start and its end. */
export const NAME_IN_TEXT_MAX = 40;
const TAIL = 12;

/** The name as a sentence carries it: isolated, and cut in the middle past `NAME_IN_TEXT_MAX` characters. */
export function nameInText(name: string): string {
  const chars = Array.from(name);
  const shown =
    chars.length <= NAME_IN_TEXT_MAX
      ? name
      : `${chars.slice(0, NAME_IN_TEXT_MAX - TAIL - 1).join('')}…${chars.slice(-TAIL).join('')}`;
  return `${FIRST_STRONG_ISOLATE}${shown}${POP_DIRECTIONAL_ISOLATE}`;
}
