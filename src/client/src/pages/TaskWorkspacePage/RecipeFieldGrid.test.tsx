import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { RecipeClipField, VoiceSource } from '@/lib/types';
import { RecipeFieldGrid } from './RecipeFieldGrid';
import { castOptions, inheritedVoiceName } from './recipeFields';

const field = (key: string, type: string, over: Partial<RecipeClipField> = {}): RecipeClipField => ({ key, label: key, type, ...over });
const voices: VoiceSource[] = [
  { id: 'v1', name: '老王嗓音', durationMs: 0, createdAt: '' },
  { id: 'v2', name: '小美', durationMs: 0, createdAt: '' },
];

function renderGrid(fields: RecipeClipField[], data: Record<string, unknown>, extra: { inheritedVoiceName?: string; editable?: boolean } = {}) {
  const onSave = vi.fn();
  const view = render(
    <RecipeFieldGrid fields={fields} data={data} castNames={['张三', '王五']} voiceSources={voices} editable={extra.editable ?? true} inheritedVoiceName={extra.inheritedVoiceName} onSave={onSave} />,
  );
  return { onSave, ...view };
}
const optionTexts = (label: string) => Array.from((screen.getByLabelText(label) as HTMLSelectElement).options).map((o) => o.text);

describe('castOptions and inheritedVoiceName', () => {
  it('keeps a stored speaker that left the cast choosable, each name once', () => {
    expect(castOptions(['张三', ' ', '王五', '张三'], '李四')).toEqual(['张三', '王五', '李四']);
    expect(castOptions(['张三'], '张三')).toEqual(['张三']);
    expect(castOptions(['张三'], 3)).toEqual(['张三']);
  });

  it('follows speaker → loosely matching cast key → card → voice source', () => {
    const plan = { needs: {}, cast: { '隔壁老王': 'card-w', 张三: '' } };
    const cardVoices = { 'card-w': 'v1' };
    const name = (speaker: unknown, v = voices) => inheritedVoiceName({ data: { speaker } as never }, plan, cardVoices, v);
    expect(name(' 老王 ')).toBe('老王嗓音');
    expect(name('张三')).toBeUndefined(); // bound to no card
    expect(name('李四')).toBeUndefined();
    expect(name('')).toBeUndefined();
    expect(name(5)).toBeUndefined();
    expect(name('老王', [])).toBeUndefined();
  });
});

describe('RecipeFieldGrid', () => {
  it('shows nothing for a recipe without clip fields', () => {
    const { container } = renderGrid([], {});
    expect(container.innerHTML).toBe('');
  });

  it('offers the cast with the stored speaker and saves the empty choice', () => {
    const { onSave } = renderGrid([field('speaker', 'cast_ref', { required: true })], { speaker: '李四' });
    expect(optionTexts('speaker')).toEqual(['（未指定）', '张三', '王五', '李四']);
    expect((screen.getByLabelText('speaker') as HTMLSelectElement).value).toBe('李四');
    expect(screen.getByText('*')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('speaker'), { target: { value: '' } });
    expect(onSave).toHaveBeenCalledWith('speaker', '');
  });

  it('names the inherited voice in the follow option, else the video voice', () => {
    const first = renderGrid([field('voiceSource', 'voice_source')], {}, { inheritedVoiceName: '老王嗓音' });
    expect(optionTexts('voiceSource')).toEqual(['跟随角色音色（\u2068老王嗓音\u2069）', '视频自带', '老王嗓音', '小美']);
    first.unmount();
    renderGrid([field('voiceSource', 'voice_source')], {});
    expect(optionTexts('voiceSource')[0]).toBe('跟随角色音色（视频自带）');
  });

  it('saves numbers only when finite and changed', () => {
    const { onSave } = renderGrid([field('count', 'number')], { count: 3 });
    const box = screen.getByLabelText('count') as HTMLInputElement;
    for (const text of ['3', '', '  ']) {
      fireEvent.change(box, { target: { value: text } });
      fireEvent.blur(box);
    }
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.change(box, { target: { value: '4.5' } });
    fireEvent.blur(box);
    expect(onSave).toHaveBeenCalledWith('count', 4.5);
  });

  it('does not save an emptied text field, and saves trimmed changes', () => {
    const { onSave } = renderGrid([field('note', 'text'), field('long', 'textarea', { hint: '提示' })], { note: '旧', long: '' });
    const note = screen.getByLabelText('note');
    fireEvent.change(note, { target: { value: '  ' } });
    fireEvent.blur(note);
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.change(note, { target: { value: ' 新 ' } });
    fireEvent.blur(note);
    expect(onSave).toHaveBeenCalledWith('note', '新', '旧');
    expect((screen.getByLabelText('long') as HTMLTextAreaElement).placeholder).toBe('提示');
  });

  it.each([
    // A text save names the value it builds on: the other change, once the user keeps theirs over it.
    ['text', '旧备注', '别处改的备注', '我正在打的字', ['f', '我正在打的字', '别处改的备注']],
    ['number', 3, 5, '8', ['f', 8]],
  ])('keeps what is typed into a %s field when the stored value changes meanwhile, and saves it over the change only when told', async (type, before, after, typed, sent) => {
    const { onSave, rerender } = renderGrid([field('f', type)], { f: before });
    const box = () => screen.getByLabelText('f') as HTMLInputElement;
    fireEvent.change(box(), { target: { value: typed } });
    rerender(
      <RecipeFieldGrid fields={[field('f', type)]} data={{ f: after }} castNames={[]} voiceSources={voices} editable onSave={onSave} />,
    );
    expect(box().value).toBe(typed);
    fireEvent.blur(box());
    const notice = await screen.findByTestId('edit-conflict');
    expect(onSave).not.toHaveBeenCalled();
    expect(within(notice).getByTestId('edit-conflict-theirs').textContent).toBe(`别处的内容：${after}`);
    fireEvent.click(within(notice).getByRole('button', { name: '保留我的' }));
    await waitFor(() => expect(onSave).toHaveBeenCalledWith(...sent));
  });

  it.each([
    ['text', '旧备注', '别处改的备注', '旧备注'],
    ['number', 3, 5, '3'],
  ])('a %s field typed into and set back over a change made elsewhere saves nothing and shows the change', (type, before, after, original) => {
    const { onSave, rerender } = renderGrid([field('f', type)], { f: before });
    const box = () => screen.getByLabelText('f') as HTMLInputElement;
    fireEvent.change(box(), { target: { value: `${original}9` } });
    rerender(
      <RecipeFieldGrid fields={[field('f', type)]} data={{ f: after }} castNames={[]} voiceSources={voices} editable onSave={onSave} />,
    );
    fireEvent.change(box(), { target: { value: original } });
    fireEvent.blur(box());
    expect(onSave).not.toHaveBeenCalled();
    expect(box().value).toBe(String(after));
    expect(screen.queryByTestId('edit-conflict')).toBeNull();
  });

  it('shows a boolean on only for true itself and saves the opposite; disables editors when not editable', () => {
    const { onSave } = renderGrid([field('flag', 'boolean'), field('kind', 'enum', { options: ['甲', '乙'] })], { flag: 'true' });
    const sw = screen.getByRole('switch');
    expect(sw.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(sw);
    expect(onSave).toHaveBeenCalledWith('flag', true);
    expect(optionTexts('kind')).toEqual(['（未指定）', '甲', '乙']);
    renderGrid([field('flag2', 'boolean')], { flag2: true }, { editable: false });
    const second = screen.getAllByRole('switch')[1] as HTMLButtonElement;
    expect(second.getAttribute('aria-checked')).toBe('true');
    expect(second.disabled).toBe(true);
  });
});
