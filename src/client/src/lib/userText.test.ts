import { describe, expect, it } from 'vitest';
import { NAME_IN_TEXT_MAX, nameInText } from './userText';

const FSI = '\u2068';
const PDI = '\u2069';

describe('nameInText', () => {
  it.each([
    ['报告.png', `${FSI}报告.png${PDI}`],
    // A right-to-left override stays inside the fence: the sentence after it keeps its order.
    ['报告\u202Egnp.exe', `${FSI}报告\u202Egnp.exe${PDI}`],
    // Isolate marks in the name cannot close the fence early nor leave it open.
    [`报告${PDI}\u202Egnp.exe`, `${FSI}报告\u202Egnp.exe${PDI}`],
    ['报告\u2067gnp.exe', `${FSI}报告gnp.exe${PDI}`],
    ['a'.repeat(NAME_IN_TEXT_MAX), `${FSI}${'a'.repeat(NAME_IN_TEXT_MAX)}${PDI}`],
    [`${'长'.repeat(100_000)}.png`, `${FSI}${'长'.repeat(27)}…${'长'.repeat(8)}.png${PDI}`],
    // Characters outside the basic plane are never split.
    ['😀'.repeat(50), `${FSI}${'😀'.repeat(27)}…${'😀'.repeat(12)}${PDI}`],
  ])('%j', (name, shown) => {
    expect(nameInText(name)).toBe(shown);
  });
});
