import { describe, expect, it } from 'vitest';
import { VERSIONS_KEY, addVersion, insertAt, isDirty, loadVersions, versionStamp, draftsAfterLoad, promptsToSave } from './prompts';

describe('version library storage', () => {
  it.each([
    ['missing', null, {}],
    ['corrupt JSON', '{oops', {}],
    ['an array', '[1,2]', {}],
    [
      'bad entries among good ones',
      JSON.stringify({ a: [{ name: 'v', template: 't', savedAt: 's' }, { name: 1 }], b: 'nope' }),
      { a: [{ name: 'v', template: 't', savedAt: 's' }] },
    ],
  ])('%s', (_, raw, expected) => {
    if (raw !== null) localStorage.setItem(VERSIONS_KEY, raw);
    expect(loadVersions()).toEqual(expected);
  });
});

describe('version rules', () => {
  it('saving under an existing name replaces it and moves it to the top', () => {
    const v = (name: string, template: string) => ({ name, template, savedAt: '2025-01-01 00:00' });
    const lib = { m: [v('a', '1'), v('b', '2'), v('c', '3')] };
    expect(addVersion(lib, 'm', v('b', 'new')).m.map((x) => `${x.name}=${x.template}`)).toEqual(['b=new', 'a=1', 'c=3']);
    expect(addVersion({}, 'x', v('a', '1'))).toEqual({ x: [v('a', '1')] });
  });

  it('stamps versions with the UTC minute', () => {
    expect(versionStamp(new Date('2025-03-01T14:05:59.123Z'))).toBe('2025-03-01 14:05');
  });

  it.each([
    ['  same\n', 'same', false],
    ['', undefined, false],
    ['new', 'old', true],
    ['', 'old', true],
  ])('draft %j vs saved %j dirty: %s', (draft, saved, dirty) => {
    expect(isDirty(draft, saved)).toBe(dirty);
  });

  it.each([
    ['abcdef', 2, 4, 'ab{{x}}ef', 7],
    ['abc', 3, 3, 'abc{{x}}', 8],
    ['abc', 0, 0, '{{x}}abc', 5],
    ['abc', 9, 9, 'abc{{x}}', 8],
  ])('insert into %j at [%d,%d)', (text, start, end, result, caret) => {
    expect(insertAt(text, '{{x}}', start, end)).toEqual({ text: result, caret });
  });
});

describe('draftsAfterLoad', () => {
  const mods = [
    { key: 'a', label: 'A', description: '', variables: [] },
    { key: 'b', label: 'B', description: '', variables: [] },
  ];
  it.each([
    ['a plain load takes the stored templates', {}, undefined, { a: 'A存', b: '' }],
    ['after a save, untouched drafts take the stored text', { a: ' A存 ', b: '' }, { a: ' A存 ', b: '' }, { a: 'A存', b: '' }],
    ['text typed during the save stays', { a: 'A存，续写', b: 'B新' }, { a: 'A存', b: '' }, { a: 'A存，续写', b: 'B新' }],
  ])('%s', (_l, current, sent, expected) => {
    expect(draftsAfterLoad(mods, { a: 'A存' }, current, sent)).toEqual(expected);
  });
});

describe('promptsToSave', () => {
  const mods = [{ key: 'a', label: 'A', description: '', variables: [] }];
  it.each([
    // draft (mine), as loaded (base), stored now (theirs) → sent, conflict
    ['an edit over an unchanged template is sent', ' 我的 ', '旧', '旧', '我的', undefined],
    ['an untouched module sends what another window stored', '旧', '旧', '别处的', '别处的', undefined],
    ['blanks around the loaded text are no edit', ' 旧 \n', '旧', '别处的', '别处的', undefined],
    ['the same change made elsewhere is no conflict', '新', '旧', '新', '新', undefined],
    ['an edit over a change made elsewhere keeps theirs and reports it', '我的', '旧', '别处的', '别处的', '别处的'],
    ['an emptied draft over an unchanged override sends the empty text', '', '旧', '旧', '', undefined],
  ])('%s', (_l, mine, base, theirs, sent, conflict) => {
    const out = promptsToSave(mods, { a: mine }, { a: base }, { a: theirs });
    expect(out.body).toEqual({ prompts: { a: sent } });
    expect(out.conflicts.a).toBe(conflict);
  });
});
