import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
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
    <ConfirmButton title="删掉它" armedTitle="再点一次就删掉" windowMs={5000} armedChildren="确认删除" disabled={disabled} onConfirm={onConfirm}>
      删除
    </ConfirmButton>,
  );
  const button = () => screen.getByRole('button') as HTMLButtonElement;
  const rerender = (nextDisabled: boolean) =>
    view.rerender(
      <ConfirmButton title="删掉它" armedTitle="再点一次就删掉" windowMs={5000} armedChildren="确认删除" disabled={nextDisabled} onConfirm={onConfirm}>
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
    interrupt(s);
    s.rerender(false);
    expect(s.button().title).toBe('删掉它');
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

it('shows its hint beside the button only while armed', () => {
  render(
    <ConfirmButton armedChildren="确认删除" armedHint="仅删卡，素材库里的图保留" onConfirm={() => {}}>
      删除角色
    </ConfirmButton>,
  );
  expect(screen.queryByText('仅删卡，素材库里的图保留')).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: '删除角色' }));
  expect(screen.getByText('仅删卡，素材库里的图保留')).toBeTruthy();
  expect(screen.getByRole('button', { name: '确认删除' })).toBeTruthy();
  act(() => void vi.advanceTimersByTime(5_000));
  expect(screen.queryByText('仅删卡，素材库里的图保留')).toBeNull();
});
