import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { cn } from '@/lib/utils';
import { Button } from './button';
import { Modal } from './modal';
import { BATCH_STATUS, batchStatusBarClass, batchStatusStyle } from './batch-status';
import { CAMERA_MOVES } from './constants';

describe('cn', () => {
  it.each([
    [['a', false, null, undefined, 'b'], 'a b'],
    [[['a', ['b']], { c: true, d: false }], 'a b c'],
    [['h-9 px-4', 'h-12'], 'px-4 h-12'],
    [['text-sm text-muted-foreground', 'text-red-500'], 'text-sm text-red-500'],
  ])('%j → %s', (input, expected) => {
    expect(cn(...input)).toBe(expected);
  });
});

describe('Button', () => {
  it('lets a caller class win a conflict with its size and passes props through', () => {
    const onClick = vi.fn();
    render(
      <Button size="sm" className="h-12" title="t" type="submit" onClick={onClick}>
        go
      </Button>,
    );
    const b = screen.getByRole('button', { name: 'go' });
    expect(b.className.split(' ')).toContain('h-12');
    expect(b.className.split(' ')).not.toContain('h-8');
    expect(b.getAttribute('data-slot')).toBe('button');
    expect(b.getAttribute('type')).toBe('submit');
    fireEvent.click(b);
    expect(onClick).toHaveBeenCalledOnce();
  });
});

describe('Modal', () => {
  it('is a dialog named by its title', () => {
    render(<Modal title="从链接抓取视频">body</Modal>);
    expect(screen.getByRole('dialog', { name: '从链接抓取视频' })).toBeTruthy();
  });

  it('without onClose shows no close button and stays open on a backdrop click', () => {
    const { container } = render(<Modal title="标题">body</Modal>);
    expect(screen.queryByRole('button')).toBeNull();
    fireEvent.click(container.querySelector('[data-slot="modal-backdrop"]')!);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('with onClose closes from the button and the backdrop but not from inside the panel', () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal title="标题" onClose={onClose} width="3xl">
        <p>body</p>
      </Modal>,
    );
    const backdrop = container.querySelector('[data-slot="modal-backdrop"]')!;
    fireEvent.mouseDown(screen.getByText('body'));
    fireEvent.click(screen.getByText('body'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('dialog').className).toContain('max-w-3xl');
  });

  it('stays open when a press starts in a field and ends on the backdrop (selecting text)', () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal title="标题" onClose={onClose}>
        <input aria-label="名字" defaultValue="张老汉" />
      </Modal>,
    );
    const backdrop = container.querySelector('[data-slot="modal-backdrop"]')!;
    // The browser sends the click to the nearest common ancestor: the backdrop.
    fireEvent.mouseDown(screen.getByLabelText('名字'));
    fireEvent.mouseUp(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    // A press that starts on the backdrop and ends inside the panel does not close either.
    fireEvent.mouseDown(backdrop);
    fireEvent.click(screen.getByLabelText('名字'));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('keeps Tab and Shift+Tab going round its own visible controls', () => {
    // jsdom lays nothing out: every element but the hidden one counts as shown
    const rects = vi
      .spyOn(HTMLElement.prototype, 'getClientRects')
      .mockImplementation(function (this: HTMLElement) {
        return (this.classList.contains('hidden') ? [] : [{}]) as unknown as DOMRectList;
      });
    render(
      <>
        <button type="button">页面按钮</button>
        <Modal title="标题" onClose={() => {}}>
          <input aria-label="名称" />
          <button type="button" disabled>
            不可用
          </button>
          <button type="button">确定</button>
          <input type="file" className="hidden" data-testid="file" />
        </Modal>
      </>,
    );
    const close = screen.getByRole('button', { name: '关闭' });
    const ok = screen.getByRole('button', { name: '确定' });
    const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });

    ok.focus();
    expect(tab()).toBe(false);
    expect(document.activeElement).toBe(close);
    expect(tab(true)).toBe(false);
    expect(document.activeElement).toBe(ok);
    // Shift+Tab as WebKitGTK reports it
    close.focus();
    expect(fireEvent.keyDown(close, { key: 'Unidentified', code: 'Tab', shiftKey: true })).toBe(false);
    expect(document.activeElement).toBe(ok);
    screen.getByLabelText('名称').focus();
    expect(tab()).toBe(true); // inside the dialog the browser moves on by itself
    screen.getByRole('button', { name: '页面按钮' }).focus();
    tab();
    expect(document.activeElement).toBe(close);
    rects.mockRestore();
  });

  it('closes on Escape (the topmost dialog only), not without onClose, and gives the focus back', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const { rerender } = render(
      <>
        <button type="button">打开</button>
        <Modal title="外层" onClose={outer}>
          <p>外层内容</p>
        </Modal>
      </>,
    );
    const opener = screen.getByRole('button', { name: '打开' });
    opener.focus();
    rerender(
      <>
        <button type="button">打开</button>
        <Modal title="外层" onClose={outer}>
          <p>外层内容</p>
        </Modal>
        <Modal title="内层" onClose={inner}>
          <input aria-label="内层字段" autoFocus />
        </Modal>
      </>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText('内层字段'));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();

    rerender(
      <>
        <button type="button">打开</button>
        <Modal title="外层" onClose={outer}>
          <p>外层内容</p>
        </Modal>
      </>,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(outer).toHaveBeenCalledTimes(1);

    rerender(<button type="button">打开</button>);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '打开' }));

    render(<Modal title="下载中">不能关</Modal>);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('batch status', () => {
  it('keeps the filter order and labels', () => {
    expect(Object.keys(BATCH_STATUS)).toEqual([
      'draft', 'pending', 'planning', 'ready', 'running', 'succeeded', 'partial', 'paused', 'failed', 'cancelled',
    ]);
    expect(batchStatusStyle('planning')).toEqual({ label: '分镜生成中', className: 'border-sky-200 bg-sky-50 text-sky-700' });
  });

  it.each([
    ['archived', 'archived'],
    ['toString', 'toString'],
    ['', ''],
  ])('shows an unknown status %j raw with the muted look', (status, label) => {
    expect(batchStatusStyle(status)).toEqual({ label, className: batchStatusStyle('draft').className });
  });

  it.each([
    ['failed', 'bg-red-500'],
    ['succeeded', 'bg-emerald-500'],
    ['partial', 'bg-amber-500'],
    ['cancelled', 'bg-muted-foreground/40'],
    ['paused', 'bg-muted-foreground/40'],
    ['draft', 'bg-muted-foreground/40'],
    ['running', 'bg-primary'],
    ['whatever', 'bg-primary'],
  ])('bar colour of %s is %s', (status, cls) => {
    expect(batchStatusBarClass(status)).toBe(cls);
  });

  it('camera moves keep their order', () => {
    expect(CAMERA_MOVES.map((m) => m.value).join(',')).toBe(
      'static,push_in,pull_out,pan_left,pan_right,tilt_up,tilt_down,parallax,shake',
    );
  });
});
