import fs from 'node:fs';
import path from 'node:path';
import type { AppContext } from './context.js';
import type { AppPolicy } from './types.js';

// The app policy (kill switches, version floor) comes from a JSON file so it can be flipped
// without a rebuild: env OVSERVER_POLICY_FILE, else "policy.json" in the workspace.

export const POLICY_FILE_NAME = 'policy.json';

function policyFile(ctx: AppContext): string {
  return process.env.OVSERVER_POLICY_FILE || path.join(ctx.config.workspaceDir, POLICY_FILE_NAME);
}

function compareVersions(a: string, b: string): number {
  const pa = a.split(/[.+-]/).map((x) => parseInt(x, 10) || 0);
  const pb = b.split(/[.+-]/).map((x) => parseInt(x, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d) return d < 0 ? -1 : 1;
  }
  return 0;
}

export function readPolicy(ctx: AppContext): AppPolicy {
  let raw: Record<string, unknown> = {};
  let source = 'default';
  try {
    const parsed = JSON.parse(fs.readFileSync(policyFile(ctx), 'utf8'));
    if (parsed && typeof parsed === 'object') {
      raw = parsed as Record<string, unknown>;
      source = 'file';
    }
  } catch {
    // No file or an unreadable one: the permissive default.
  }
  const ks = (raw.killSwitch && typeof raw.killSwitch === 'object' ? raw.killSwitch : {}) as Record<string, unknown>;
  const currentVersion = ctx.config.appVersion;
  const minVersion = typeof raw.minVersion === 'string' ? raw.minVersion : '';
  const latestVersion = typeof raw.latestVersion === 'string' ? raw.latestVersion : currentVersion;
  const now = Date.now();
  return {
    currentVersion,
    minVersion,
    latestVersion,
    upgradeRequired: minVersion !== '' && compareVersions(currentVersion, minVersion) < 0,
    killSwitch: {
      ai: ks.ai === true,
      render: ks.render === true,
      message: typeof ks.message === 'string' ? ks.message : '',
    },
    source,
    verifiedAt: now,
    issuedAt: typeof raw.issuedAt === 'number' ? raw.issuedAt : 0,
    keyId: typeof raw.keyId === 'string' ? raw.keyId : '',
  };
}

/** The text to refuse with when a kill switch is on, or null when the feature may run. */
export function killSwitchMessage(ctx: AppContext, which: 'ai' | 'render'): string | null {
  const p = readPolicy(ctx);
  if (!p.killSwitch[which]) return null;
  return p.killSwitch.message || (which === 'ai' ? 'AI 功能已暂停使用，请稍后再试' : '渲染功能已暂停使用，请稍后再试');
}
