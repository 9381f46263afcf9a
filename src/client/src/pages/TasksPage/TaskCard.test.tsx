import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import type { Batch } from '@/lib/types';
import { TaskCard } from './TaskCard';

const task = { id: 'b1', name: '报告\u202E雨夜', status: 'draft', jobs: [] } as unknown as Batch;

function renderCard(deleteArmed: boolean) {
  const noop = vi.fn();
  const handlers = { onDeleteArmedChange: noop, onOpen: noop, onAct: noop, onDelete: noop };
  return render(<TaskCard task={task} open={false} acting={false} deleting={false} deleteArmed={deleteArmed} {...handlers} />);
}

describe('TaskCard', () => {
  it('armed, its delete button names the task it would delete', () => {
    renderCard(true);
    const named = '删除任务「\u2068报告\u202E雨夜\u2069」及其生成的图片 / 视频 / 音频';
    expect(screen.getByRole('button', { name: `确认${named}` })).toBeTruthy();
  });

  it('shows the task name isolated for bidirectional text, cut to one line with the whole name in the tooltip', () => {
    renderCard(false);
    const name = screen.getByTitle('报告\u202E雨夜');
    expect(name.tagName).toBe('BDI');
    expect(name.getAttribute('dir')).toBe('auto');
  });
});
