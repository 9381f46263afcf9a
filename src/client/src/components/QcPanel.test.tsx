import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import type { Clip } from '@/lib/types';
import { QcBadge, QcPanel, indexQcReport, type QcCheck } from './QcPanel';

const violation = (blocking: boolean, severity = 'high') => ({ ruleId: 'r', severity, blocking, message: `违规-${severity}`, tier: 'L1' });
const check = (id: string, over: Partial<QcCheck> = {}): QcCheck => ({
  id,
  scope: 'clip',
  clipId: 'c1',
  passed: false,
  violations: [],
  metrics: {},
  tiers: ['L1', 'L2'],
  checkedAt: '2025-03-14T09:05:07',
  ...over,
});
const clip = (over: Partial<Clip> = {}) => ({ id: 'c1', ...over }) as Clip;

describe('QcBadge', () => {
  const entryOf = (...checks: QcCheck[]) => indexQcReport({ history: checks }).byClip.get('c1');

  it.each([
    ['own state passed', clip({ qcState: 'passed' }), [check('a', { violations: [violation(true)] })], '质检通过'],
    ['derived from a failed latest', clip(), [check('a', { violations: [violation(true), violation(false, 'low')] })], '2 项记录'],
    ['derived from a passed latest', clip(), [check('a'), check('b', { passed: true })], '质检通过'],
    ['reworking without a round', clip({ qcState: 'reworking' }), [check('a')], '返工中·第 0 轮'],
    ['reworking round 2', clip({ qcState: 'reworking', reworkRound: 2 }), [check('a')], '返工中·第 2 轮'],
    ['needs manual', clip({ qcState: 'needs_manual' }), [check('a')], '需人工'],
    ['unknown state', clip({ qcState: 'weird' }), [check('a')], '需人工'],
  ])('%s', (_, c, checks, label) => {
    render(<QcBadge clip={c} entry={entryOf(...checks)} />);
    expect(screen.getByTestId('qc-badge').textContent).toBe(label);
  });

  it('shows nothing without a clip check, whatever qcState says; a click runs the action', () => {
    const { container } = render(<QcBadge clip={clip({ qcState: 'passed' })} entry={undefined} />);
    expect(container.innerHTML).toBe('');
    const onClick = vi.fn();
    render(<QcBadge clip={clip({ reworkRound: 3 })} entry={entryOf(check('a'))} onClick={onClick} />);
    const badge = screen.getByTestId('qc-badge');
    expect(badge.title).toBe('点击查看质检详情（返工 3 轮）');
    fireEvent.click(badge);
    expect(onClick).toHaveBeenCalledOnce();
  });
});

describe('QcPanel', () => {
  it('shows the latest check first: passed text with its violations, metrics, lessons and newest-first history', () => {
    const older = check('old', { checkedAt: '2025-03-14T08:00:00', violations: [violation(true), violation(false)] });
    const latest = check('new', {
      passed: true,
      checkedAt: '2025-03-14T09:05:07',
      violations: [violation(false, 'medium')],
      metrics: { fps: 29.97, mystery: 3 },
    });
    const onClose = vi.fn();
    render(
      <QcPanel
        title="成片质检详情 · 第1集"
        history={[older, latest]}
        lessons={[{ id: 'l', scope: 'job', round: 1, action: 'escalate', metric: 'watermark', outcome: 'persisted' }]}
        onClose={onClose}
      />,
    );
    const panel = screen.getByTestId('qc-panel');
    expect(panel.textContent).toContain('最近一次质检通过');
    expect(panel.textContent).toContain('违规明细');
    expect(panel.textContent).toContain('违规-medium');
    expect(panel.textContent).toContain('03/14 09:05:07 · L1 + L2');
    expect(panel.textContent).toContain('帧率29.97');
    expect(panel.textContent).toContain('mystery3');
    expect(panel.textContent).toContain('第 1 轮 · 升级人工 · 水印置信度');
    expect(panel.textContent).toContain('未修好');
    expect(panel.textContent).toContain('历史 2 次');
    const rows = within(screen.getByTestId('qc-history')).getAllByRole('listitem');
    expect(rows.map((r) => r.textContent)).toEqual(['03/14 09:05:07通过L1+L2', '03/14 08:00:002 项违规L1+L2']);
    fireEvent.click(screen.getByLabelText('关闭'));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('counts blocking violations of a failed latest check and shows nothing for an empty history', () => {
    render(<QcPanel title="t" history={[check('a', { violations: [violation(true), violation(false)] })]} lessons={[]} onClose={() => {}} />);
    expect(screen.getByTestId('qc-panel').textContent).toContain('最近一次质检未通过：1 项阻断 / 共 2 项违规');
    expect(screen.queryByText(/历史/)).toBeNull();
    const { container } = render(<QcPanel title="t" history={[]} lessons={[]} onClose={() => {}} />);
    expect(container.innerHTML).toBe('');
  });
});
