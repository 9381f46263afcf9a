import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_APP_POLICY, mergePolicy, type AppPolicy } from './policy';
import { policyNotice as policyNoticeFor } from './PolicyBanner';

// The module keeps one policy per page load, so each test gets a fresh copy.
async function freshPolicyModules(get: (path: string) => Promise<unknown>) {
  vi.resetModules();
  vi.doMock('@/lib/api', () => ({ localApi: { get: vi.fn(get) } }));
  const policy = await import('./policy');
  const banner = await import('./PolicyBanner');
  const api = await import('@/lib/api');
  return { ...policy, ...banner, get: api.localApi.get as ReturnType<typeof vi.fn> };
}

const policy = (over: Partial<Omit<AppPolicy, 'killSwitch'>> & { killSwitch?: Partial<AppPolicy['killSwitch']> }) => ({
  ...DEFAULT_APP_POLICY,
  ...over,
  killSwitch: { ...DEFAULT_APP_POLICY.killSwitch, ...over.killSwitch },
});

describe('policy notice', () => {
  const FALLBACK = '我们正在处理，恢复后会立即恢复可用。已生成的内容仍可查看、编辑与导出。';
  it.each([
    ['no switch, no upgrade', policy({}), null],
    ['ai stopped', policy({ killSwitch: { ai: true } }), { tone: 'amber', bold: 'AI 生成服务已临时停止。', text: FALLBACK }],
    ['render stopped with a message', policy({ killSwitch: { render: true, message: '维护中' } }), { tone: 'amber', bold: '出片服务已临时停止。', text: '维护中' }],
    ['both stopped', policy({ killSwitch: { ai: true, render: true } }), { tone: 'amber', bold: 'AI 生成 / 出片服务已临时停止。', text: FALLBACK }],
    [
      'switches win over a required upgrade',
      policy({ upgradeRequired: true, currentVersion: '1.0.0', killSwitch: { render: true } }),
      { tone: 'amber', bold: '出片服务已临时停止。', text: FALLBACK },
    ],
    [
      'upgrade names minVersion',
      policy({ upgradeRequired: true, currentVersion: '1.0.0', minVersion: '1.2.0', latestVersion: '1.5.0' }),
      { tone: 'sky', bold: '当前版本 1.0.0 已停止服务', text: '请升级到 1.2.0 或更高版本后继续使用（云端功能会拒绝旧版本请求）。' },
    ],
    [
      'upgrade with empty minVersion names latestVersion',
      policy({ upgradeRequired: true, currentVersion: '1.0.0', latestVersion: '1.5.0' }),
      { tone: 'sky', bold: '当前版本 1.0.0 已停止服务', text: '请升级到 1.5.0 或更高版本后继续使用（云端功能会拒绝旧版本请求）。' },
    ],
  ])('%s', (_name, p, expected) => {
    expect(policyNoticeFor(p)).toEqual(expected);
  });
});

describe('mergePolicy', () => {
  it.each([
    ['a reply without killSwitch', { upgradeRequired: true, currentVersion: '1' }, { upgradeRequired: true, currentVersion: '1', killSwitch: DEFAULT_APP_POLICY.killSwitch }],
    ['a partial killSwitch', { killSwitch: { ai: true } }, { killSwitch: { ai: true, render: false, message: '' } }],
    ['fields of the wrong type', { upgradeRequired: 'yes', killSwitch: { ai: 1, message: null } }, { upgradeRequired: false, killSwitch: DEFAULT_APP_POLICY.killSwitch }],
    ['null', null, {}],
    ['a list', [1, 2], {}],
  ])('lays %s over the defaults', (_name, reply, expected) => {
    expect(mergePolicy(reply)).toEqual({ ...DEFAULT_APP_POLICY, ...expected });
  });
});

describe('app policy in the page', () => {
  beforeEach(() => {
    vi.useRealTimers();
  });

  it('shows the banner after a reply, keeps the last policy on failure, and feeds useAiKillSwitch', async () => {
    let reply: () => Promise<unknown> = async () => ({ killSwitch: { ai: true, render: false, message: '' } });
    const m = await freshPolicyModules(() => reply());
    function Probe() {
      const { disabled, message } = m.useAiKillSwitch();
      return <span data-testid="ai">{`${disabled}|${message}`}</span>;
    }
    render(
      <>
        <m.PolicyBanner />
        <Probe />
      </>,
    );
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByTestId('ai').textContent).toBe('false|AI 服务已临时停止，请稍后重试');

    await act(() => m.refreshAppPolicy());
    expect(m.get).toHaveBeenCalledWith('/app/policy');
    expect(screen.getByRole('status').textContent).toContain('AI 生成服务已临时停止。');
    expect(screen.getByTestId('ai').textContent).toBe('true|AI 服务已临时停止，请稍后重试');

    reply = async () => {
      throw new Error('network');
    };
    await act(() => m.refreshAppPolicy());
    expect(screen.getByRole('status').textContent).toContain('AI 生成服务已临时停止。');

    reply = async () => ({ killSwitch: { ai: true, message: '维护到 18:00' } });
    await act(() => m.refreshAppPolicy());
    expect(screen.getByTestId('ai').textContent).toBe('true|维护到 18:00');

    reply = async () => ({ currentVersion: '1.0.14' }); // no killSwitch at all
    await act(() => m.refreshAppPolicy());
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('a slow reply to an older request never puts back the policy a newer one replaced', async () => {
    const replies: Array<(value: unknown) => void> = [];
    const m = await freshPolicyModules(() => new Promise((resolve) => replies.push(resolve)));
    render(<m.PolicyBanner />);
    const older = m.refreshAppPolicy(); // switches still on when it was asked
    const newer = m.refreshAppPolicy(); // after the service came back
    await act(async () => {
      replies[1]({ killSwitch: { ai: false } });
      await newer;
    });
    await act(async () => {
      replies[0]({ killSwitch: { ai: true } });
      await older;
    });
    expect(screen.queryByRole('status')).toBeNull();
    expect(m.getAppPolicy().killSwitch.ai).toBe(false);
  });

  it('polls once per page load: now, every minute and on window focus', async () => {
    vi.useFakeTimers();
    const m = await freshPolicyModules(async () => DEFAULT_APP_POLICY);
    m.startAppPolicyPolling();
    m.startAppPolicyPolling();
    expect(m.get).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(m.get).toHaveBeenCalledTimes(2);
    window.dispatchEvent(new Event('focus'));
    expect(m.get).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(m.get).toHaveBeenCalledTimes(5);
  });
});
