import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { ChatHistoryPanel } from './ChatHistoryPanel';
import type { ChatArchive } from './types';

const archive: ChatArchive = {
  id: 'h1',
  title: '新品发布',
  scope: 'free',
  scopeLabel: '自由会话',
  messages: [{ id: 'u', role: 'user', parts: [{ type: 'text', text: '新品发布' }] }],
  savedAt: 0,
};

describe('ChatHistoryPanel', () => {
  it.each([
    ['删除此记录', 'delete'],
    ['恢复此对话', 'restore'],
  ])('Enter on the row button "%s" does only its own action (%s)', (title, action) => {
    const onRestore = vi.fn();
    const onDelete = vi.fn();
    render(<ChatHistoryPanel archives={[archive]} onRestore={onRestore} onDelete={onDelete} onClose={() => {}} />);
    const button = within(screen.getByTestId('history-row')).getByTitle(title);
    button.focus();
    expect(fireEvent.keyDown(button, { key: 'Enter' })).toBe(true);
    expect(onRestore).not.toHaveBeenCalled();
    fireEvent.click(button); // what the browser makes of the key
    expect(onDelete).toHaveBeenCalledTimes(action === 'delete' ? 1 : 0);
    expect(onRestore).toHaveBeenCalledTimes(action === 'restore' ? 1 : 0);
  });

  it('restores from a click anywhere on the row and from its own button, which holds no other button', () => {
    const onRestore = vi.fn();
    render(<ChatHistoryPanel archives={[archive]} onRestore={onRestore} onDelete={() => {}} onClose={() => {}} />);
    const row = screen.getByTestId('history-row');
    fireEvent.click(row);
    const open = within(row).getByRole('button', { name: /新品发布/ });
    expect(open.querySelector('button')).toBeNull();
    fireEvent.click(open); // also what the browser makes of Enter or Space on it
    expect(onRestore).toHaveBeenCalledTimes(2);
  });
});
