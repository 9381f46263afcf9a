// The app policy the back end publishes: service switches and version
// notices. One copy per page load, polled every minute and on focus.

import { useEffect, useState } from 'react';
import { localApi } from '@/lib/api';
import { latestOnly } from '@/lib/latestOnly';

export interface KillSwitch {
  ai: boolean;
  render: boolean;
  message: string;
}

export interface AppPolicy {
  currentVersion: string;
  minVersion: string;
  latestVersion: string;
  upgradeRequired: boolean;
  killSwitch: KillSwitch;
  source: string;
  verifiedAt: number;
  issuedAt: number;
  keyId: string;
}

export const DEFAULT_APP_POLICY: AppPolicy = Object.freeze({
  currentVersion: '',
  minVersion: '',
  latestVersion: '',
  upgradeRequired: false,
  killSwitch: Object.freeze({ ai: false, render: false, message: '' }),
  source: 'default',
  verifiedAt: 0,
  issuedAt: 0,
  keyId: '',
}) as AppPolicy;

export const POLICY_POLL_MS = 60_000;
export const AI_STOPPED_PLACEHOLDER = 'AI 服务已临时停止，请稍后重试';

let current: AppPolicy | null = null;
const subscribers = new Set<(policy: AppPolicy) => void>();
let polling = false;
// The minute's poll and a focus can overlap: a slow older reply must not put back
// a policy that a newer one replaced.
const replies = latestOnly();

const pick = <T>(value: unknown, fallback: T): T =>
  typeof value === typeof fallback && value !== null ? (value as T) : fallback;

/**
 * Lays a reply over the defaults field by field, so a reply that lacks
 * `killSwitch` (or holds a field of the wrong type) cannot break the layout.
 */
export function mergePolicy(reply: unknown): AppPolicy {
  const r = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : {};
  const ks = r.killSwitch && typeof r.killSwitch === 'object' ? (r.killSwitch as Record<string, unknown>) : {};
  const d = DEFAULT_APP_POLICY;
  return {
    currentVersion: pick(r.currentVersion, d.currentVersion),
    minVersion: pick(r.minVersion, d.minVersion),
    latestVersion: pick(r.latestVersion, d.latestVersion),
    upgradeRequired: pick(r.upgradeRequired, d.upgradeRequired),
    killSwitch: {
      ai: pick(ks.ai, d.killSwitch.ai),
      render: pick(ks.render, d.killSwitch.render),
      message: pick(ks.message, d.killSwitch.message),
    },
    source: pick(r.source, d.source),
    verifiedAt: pick(r.verifiedAt, d.verifiedAt),
    issuedAt: pick(r.issuedAt, d.issuedAt),
    keyId: pick(r.keyId, d.keyId),
  };
}

export function getAppPolicy(): AppPolicy {
  return current ?? DEFAULT_APP_POLICY;
}

/** Fetches the policy once. A failure, or a reply older than the policy in force, changes nothing. */
export async function refreshAppPolicy(): Promise<void> {
  const ticket = replies.issue();
  let reply: unknown;
  try {
    reply = await localApi.get('/app/policy');
  } catch {
    return;
  }
  if (!ticket.take()) return;
  current = mergePolicy(reply);
  for (const notify of [...subscribers]) notify(current);
}

/** Starts the polling once per page load: now, every minute and on window focus. */
export function startAppPolicyPolling(): void {
  if (polling) return;
  polling = true;
  void refreshAppPolicy();
  setInterval(() => void refreshAppPolicy(), POLICY_POLL_MS);
  window.addEventListener('focus', () => void refreshAppPolicy());
}

export function subscribeAppPolicy(callback: (policy: AppPolicy) => void): () => void {
  subscribers.add(callback);
  return () => {
    subscribers.delete(callback);
  };
}

export function useAppPolicy(): AppPolicy {
  const [policy, setPolicy] = useState<AppPolicy>(getAppPolicy);
  useEffect(() => {
    const unsubscribe = subscribeAppPolicy(setPolicy);
    // A reply may have come between the first render and this effect.
    setPolicy(getAppPolicy());
    return unsubscribe;
  }, []);
  return policy;
}

export function aiKillSwitchOf(policy: AppPolicy): { disabled: boolean; message: string } {
  return {
    disabled: policy.killSwitch.ai,
    message: policy.killSwitch.message || AI_STOPPED_PLACEHOLDER,
  };
}

export function useAiKillSwitch(): { disabled: boolean; message: string } {
  return aiKillSwitchOf(useAppPolicy());
}
