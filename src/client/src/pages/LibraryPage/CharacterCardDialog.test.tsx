import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { CharacterCard } from '@/lib/types';
import { deferred } from '@/test/held';
import { CharacterCardDialog, type CharacterCardDialogProps } from './CharacterCardDialog';

vi.mock('@/lib/api', () => ({ localApi: {}, mediaUrl: (p?: string) => (p ? `media:${p}` : undefined) }));

const card: CharacterCard = { id: 'c1', name: '张老汉', appearance: '花白短发', images: [], voiceSourceId: '' };

function renderDialog(over: Partial<CharacterCardDialogProps> = {}) {
  let stored = { ...card };
  const props: CharacterCardDialogProps = {
    card,
    busy: false,
    generating: false,
    voiceSources: [],
    onSaveText: vi.fn(async (body) => {
      stored = { ...stored, ...body };
      view.rerender(<CharacterCardDialog {...props} card={stored} />);
    }),
    onRefresh: vi.fn(async () => stored),
    onSetVoice: vi.fn(),
    onSavePhotos: vi.fn(),
    onGenerate: vi.fn(),
    onDelete: vi.fn(),
    onClose: vi.fn(),
    ...over,
  };
  const view = render(<CharacterCardDialog {...props} />);
  const elsewhere = (change: Partial<CharacterCard>) => {
    stored = { ...stored, ...change };
  };
  return { props, elsewhere };
}

const field = (label: RegExp) => within(screen.getByTestId('card-dialog')).getByLabelText(label) as HTMLTextAreaElement;

describe('CharacterCardDialog', () => {
  it('does not save a field over a change made in another window; the dialog stays open until the user chooses', async () => {
    const { props, elsewhere } = renderDialog();
    fireEvent.change(field(/外貌描述串/), { target: { value: '花白短发，驼背' } });
    elsewhere({ appearance: '花白短发，拄拐' });
    await act(async () => fireEvent.blur(field(/外貌描述串/)));
    const notice = await screen.findByTestId('edit-conflict');
    expect(props.onSaveText).not.toHaveBeenCalled();
    expect(within(notice).getByTestId('edit-conflict-theirs').textContent).toBe('别处的内容：花白短发，拄拐');

    fireEvent.keyDown(field(/外貌描述串/), { key: 'Escape' });
    expect(props.onClose).not.toHaveBeenCalled();

    await act(async () => fireEvent.click(within(notice).getByRole('button', { name: '保留我的' })));
    expect(props.onSaveText).toHaveBeenCalledWith({ appearance: '花白短发，驼背' });
    await waitFor(() => expect(screen.queryByTestId('edit-conflict')).toBeNull());
    fireEvent.keyDown(field(/外貌描述串/), { key: 'Escape' });
    expect(props.onClose).toHaveBeenCalled();
  });

  it('closed with Escape over a change made elsewhere, stays open with the notice and the typed text', async () => {
    const { props, elsewhere } = renderDialog();
    fireEvent.change(field(/外貌描述串/), { target: { value: '花白短发，驼背' } });
    elsewhere({ appearance: '花白短发，拄拐' });
    await act(async () => fireEvent.keyDown(field(/外貌描述串/), { key: 'Escape' }));
    const notice = await screen.findByTestId('edit-conflict');
    expect(props.onRefresh).toHaveBeenCalled();
    expect(props.onSaveText).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
    expect(field(/外貌描述串/).value).toBe('花白短发，驼背');
    expect(field(/外貌描述串/).getAttribute('aria-describedby')).toBe(notice.id);
    expect(field(/外貌描述串/).getAttribute('aria-invalid')).toBe('true');

    await act(async () => fireEvent.click(within(notice).getByRole('button', { name: '采用新的' })));
    await act(async () => fireEvent.keyDown(field(/外貌描述串/), { key: 'Escape' }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onSaveText).not.toHaveBeenCalled();
  });

  /** Types an appearance and presses Escape while its save is held: the dialog waits. */
  async function escapeWithSaveHeld() {
    const save = deferred<void>();
    const { props } = renderDialog({ onSaveText: vi.fn(() => save.promise) });
    fireEvent.change(field(/外貌描述串/), { target: { value: '花白短发，驼背' } });
    await act(async () => fireEvent.keyDown(field(/外貌描述串/), { key: 'Escape' }));
    expect(props.onSaveText).toHaveBeenCalledWith({ appearance: '花白短发，驼背' });
    expect(props.onClose).not.toHaveBeenCalled();
    return { save, props };
  }

  it('closed with Escape, closes once the typed text is saved', async () => {
    const { save, props } = await escapeWithSaveHeld();
    await act(async () => save.resolve());
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('closed with Escape, a failed save keeps it open with the failure; closing again drops the text', async () => {
    const { save, props } = await escapeWithSaveHeld();
    await act(async () => save.reject(new Error('外貌串太长')));
    expect(props.onClose).not.toHaveBeenCalled();
    expect(within(screen.getByTestId('card-dialog')).getByText('外貌串太长')).toBeTruthy();
    expect(field(/外貌描述串/).value).toBe('花白短发，驼背');
    await act(async () => fireEvent.keyDown(field(/外貌描述串/), { key: 'Escape' }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onSaveText).toHaveBeenCalledTimes(1);
  });

  it('a name typed and set back over a rename made elsewhere saves nothing', async () => {
    const { props, elsewhere } = renderDialog();
    fireEvent.change(field(/角色名/), { target: { value: '张老汉2' } });
    elsewhere({ name: '张大爷' });
    fireEvent.change(field(/角色名/), { target: { value: '张老汉' } });
    await act(async () => fireEvent.blur(field(/角色名/)));
    expect(props.onSaveText).not.toHaveBeenCalled();
    expect(props.onRefresh).not.toHaveBeenCalled();
    expect(screen.queryByTestId('edit-conflict')).toBeNull();
  });

  it('deletes on the second click, saying what stays', () => {
    const { props } = renderDialog();
    fireEvent.click(screen.getByRole('button', { name: '删除角色' }));
    expect(screen.getByText('仅删卡，素材库里的图保留')).toBeTruthy();
    expect(props.onDelete).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '确认删除' }));
    expect(props.onDelete).toHaveBeenCalledOnce();
  });
});
