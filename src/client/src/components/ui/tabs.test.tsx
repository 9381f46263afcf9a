import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { TabRow } from './tabs';

function Row({ onWindowKey }: { onWindowKey?: () => void }) {
  const [value, setValue] = useState('b');
  return (
    <div onKeyDown={onWindowKey}>
      <TabRow
        ids={['a', 'b', 'c']}
        value={value}
        onChange={setValue}
        aria-label="分类"
        renderTab={(id) => `标签 ${id}`}
        tabClassName=""
        selectedClassName=""
        idleClassName=""
      />
    </div>
  );
}

const selected = () => screen.getAllByRole('tab').filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.textContent);

describe('TabRow', () => {
  it('is one Tab stop, the selected tab', () => {
    render(<Row />);
    expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([-1, 0, -1]);
    expect(screen.getByRole('tablist', { name: '分类' })).toBeTruthy();
  });

  it.each([
    ['ArrowRight', ['ArrowRight'], '标签 c'],
    ['ArrowRight past the last wraps to the first', ['ArrowRight', 'ArrowRight'], '标签 a'],
    ['ArrowLeft', ['ArrowLeft'], '标签 a'],
    ['ArrowLeft past the first wraps to the last', ['ArrowLeft', 'ArrowLeft'], '标签 c'],
    ['Home', ['Home'], '标签 a'],
    ['End', ['End'], '标签 c'],
  ])('%s moves the focus and the selection', (_case, keys, to) => {
    const outer = vi.fn();
    render(<Row onWindowKey={outer} />);
    screen.getByRole('tab', { name: '标签 b' }).focus();
    for (const key of keys) fireEvent.keyDown(document.activeElement!, { key });
    expect(selected()).toEqual([to]);
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: to }));
    expect((document.activeElement as HTMLElement).tabIndex).toBe(0);
    // The row keeps its keys from the page around it.
    expect(outer).not.toHaveBeenCalled();
  });

  it('leaves other keys to the page', () => {
    const outer = vi.fn();
    render(<Row onWindowKey={outer} />);
    fireEvent.keyDown(screen.getByRole('tab', { name: '标签 b' }), { key: 'ArrowDown' });
    expect(selected()).toEqual(['标签 b']);
    expect(outer).toHaveBeenCalledTimes(1);
  });
});
