// A name the user gave (a file, a task, a card, a voice) inside the app's own sentence:
// fenced off for the bidirectional algorithm, so a right-to-left mark in it cannot turn
// the sentence around, and kept short, so a name of any length leaves the sentence readable.
// Where only text can go (an option, a placeholder, a tooltip) this is the way; elsewhere
// UserText does the same with markup.

const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';
// Isolate marks inside the name would close the fence early (or keep it open past the name),
// letting an override in the name reach the sentence: they go before the name is fenced.
const ISOLATE_CONTROLS = /[\u2066-\u2069]/g;

/** Longest name a sentence carries whole; a longer one keeps its start and its end. */
export const NAME_IN_TEXT_MAX = 40;
const TAIL = 12;

/**
 * The name cut in the middle past `NAME_IN_TEXT_MAX` characters, not fenced: for an option
 * that holds the name alone. Such an option is a line of its own, with nothing of the app's
 * for the name to turn around, and a fence in front would stop the list from finding it by
 * the first letters typed.
 */
export function shortName(name: string): string {
  const chars = Array.from(name);
  if (chars.length <= NAME_IN_TEXT_MAX) return name;
  return `${chars.slice(0, NAME_IN_TEXT_MAX - TAIL - 1).join('')}…${chars.slice(-TAIL).join('')}`;
}

/** The name as a sentence carries it: isolated, and cut in the middle past `NAME_IN_TEXT_MAX` characters. */
export function nameInText(name: string): string {
  return `${FIRST_STRONG_ISOLATE}${shortName(name.replace(ISOLATE_CONTROLS, ''))}${POP_DIRECTIONAL_ISOLATE}`;
}
