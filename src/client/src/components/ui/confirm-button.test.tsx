import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useArmedRow } from '@/hooks/useArmedRow';
import { ConfirmButton } from './confirm-button';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function setup(disabled = false) {
  const onConfirm = vi.fn();
  const view = render(
    <ConfirmButton title="删掉它" armedTitle="再点一次就删掉" windowMs={5000} armedChildren="确认删除" armedNote="仅删卡" disabled={disabled} onConfirm={onConfirm}>
      删除
    </ConfirmButton>,
  );
  const button = () => screen.getByRole('button') as HTMLButtonElement;
  const rerender = (nextDisabled: boolean) =>
    view.rerender(
      <ConfirmButton title="删掉它" armedTitle="再点一次就删掉" windowMs={5000} armedChildren="确认删除" armedNote="仅删卡" disabled={nextDisabled} onConfirm={onConfirm}>
        删除
      </ConfirmButton>,
    );
  return { onConfirm, button, rerender };
}

describe('ConfirmButton', () => {
  it('acts on the second click inside the window, and only then', () => {
    const onConfirm = vi.fn();
    render(
      <ConfirmButton armedChildren="确定？再点一次" onConfirm={onConfirm}>
        删除
      </ConfirmButton>,
    );
    const button = screen.getByRole('button');
    fireEvent.click(button);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(button.textContent).toBe('确定？再点一次');
    expect(button.dataset.armed).toBe('true');
    act(() => void vi.advanceTimersByTime(4_999));
    fireEvent.click(button);
    expect(onConfirm).toHaveBeenCalledOnce();
    // back at rest: a third click arms again instead of acting twice
    expect(button.textContent).toBe('删除');
    fireEvent.click(button);
    expect(onConfirm).toHaveBeenCalledOnce();
  });

  it('takes a double click as one click: it arms, and a later click confirms', () => {
    const s = setup();
    fireEvent.click(s.button(), { detail: 1 });
    fireEvent.click(s.button(), { detail: 2 });
    fireEvent.click(s.button(), { detail: 3 });
    expect(s.onConfirm).not.toHaveBeenCalled();
    expect(s.button().dataset.armed).toBe('true');
    fireEvent.click(s.button(), { detail: 1 });
    expect(s.onConfirm).toHaveBeenCalledOnce();
  });

  it.each([
    ['the window runs out', (_s: ReturnType<typeof setup>) => act(() => void vi.advanceTimersByTime(5_000))],
    ['the button is disabled', (s: ReturnType<typeof setup>) => s.rerender(true)],
  ])('falls back to rest when %s', (_, interrupt) => {
    const s = setup();
    fireEvent.click(s.button());
    expect(s.button().title).toBe('再点一次就删掉');
    expect(screen.getByText('仅删卡')).toBeTruthy();
    interrupt(s);
    s.rerender(false);
    expect(s.button().title).toBe('删掉它');
    expect(screen.queryByText('仅删卡')).toBeNull();
    expect(s.button().dataset.armed).toBeUndefined();
    fireEvent.click(s.button());
    expect(s.onConfirm).not.toHaveBeenCalled();
  });
});

it('acts on the first click when nothing would be lost', () => {
  const onConfirm = vi.fn();
  render(
    <ConfirmButton armedChildren="确定？" requireConfirm={false} onConfirm={onConfirm}>
      生成
    </ConfirmButton>,
  );
  fireEvent.click(screen.getByRole('button'));
  expect(onConfirm).toHaveBeenCalledOnce();
  expect(screen.getByRole('button').textContent).toBe('生成');
});

describe('ConfirmButton with a note and a cancel, without a window', () => {
  it('stays armed until confirmed or cancelled, and shows what is kept meanwhile', () => {
    const onConfirm = vi.fn();
    render(
      <ConfirmButton windowMs={null} armedChildren="确认删除" armedNote="仅移除记录" cancelChildren="取消" onConfirm={onConfirm}>
        删除
      </ConfirmButton>,
    );
    expect(screen.queryByText('仅移除记录')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '删除' }));
    act(() => void vi.advanceTimersByTime(60_000));
    expect(screen.getByText('仅移除记录')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(screen.queryByText('仅移除记录')).toBeNull();
    expect(screen.queryByRole('button', { name: '取消' })).toBeNull();

    const button = screen.getByRole('button', { name: '删除' });
    fireEvent.click(button);
    // the same element armed: the focus stays on it
    expect(screen.getByRole('button', { name: '确认删除' })).toBe(button);
    fireEvent.click(button);
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(screen.queryByRole('button', { name: '取消' })).toBeNull();
  });
});

describe('ConfirmButton held by the caller', () => {
  /** Two rows of a list: one armed at a time, the armed id kept by the list. */
  function Rows({ shown = ['a', 'b'], onConfirm }: { shown?: string[]; onConfirm: (id: string) => void }) {
    const { armedId, armFor } = useArmedRow();
    return (
      <>
        <output data-testid="armed-id">{armedId ?? ''}</output>
        {shown.map((id) => (
          <ConfirmButton
            key={id}
            aria-label={id}
            windowMs={4_000}
            armedChildren="确认"
            armed={armedId === id}
            onArmedChange={armFor(id)}
            onConfirm={() => onConfirm(id)}
          >
            删除
          </ConfirmButton>
        ))}
      </>
    );
  }
  const row = (id: string) => screen.getByRole('button', { name: id });

  it('moves the mark to the row armed last, whose own window then counts', () => {
    const onConfirm = vi.fn();
    render(<Rows onConfirm={onConfirm} />);
    fireEvent.click(row('a'));
    act(() => void vi.advanceTimersByTime(3_000));
    fireEvent.click(row('b'));
    expect(row('a').textContent).toBe('删除');
    act(() => void vi.advanceTimersByTime(1_500));
    expect(row('b').textContent).toBe('确认');
    act(() => void vi.advanceTimersByTime(2_600));
    expect(row('b').textContent).toBe('删除');
    expect(screen.getByTestId('armed-id').textContent).toBe('');

    fireEvent.click(row('a'));
    fireEvent.click(row('b'));
    fireEvent.click(row('b'));
    expect(onConfirm.mock.calls).toEqual([['b']]);
    expect(screen.getByTestId('armed-id').textContent).toBe('');
  });

  it('an armed row that goes away ends its arming, so it comes back at rest', () => {
    const onConfirm = vi.fn();
    const view = render(<Rows onConfirm={onConfirm} />);
    fireEvent.click(row('b'));
    expect(screen.getByTestId('armed-id').textContent).toBe('b');
    expect(row('b').textContent).toBe('确认');
    view.rerender(<Rows shown={['a']} onConfirm={onConfirm} />);
    expect(screen.getByTestId('armed-id').textContent).toBe('');
    view.rerender(<Rows onConfirm={onConfirm} />);
    expect(row('b').textContent).toBe('删除');
  });
});
