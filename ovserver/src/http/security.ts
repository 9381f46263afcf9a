import crypto from 'node:crypto';
import type { IncomingMessage } from 'node:http';

// Request gates shared by the HTTP API and the event channel.

/** Paths reachable without the token: the readiness probe and the boot handshake. */
export const OPEN_PATHS = new Set(['/api/ping', '/api/internal/handshake']);

export const ALLOWED_HEADERS = 'x-ov-token, content-type';
export const ALLOWED_METHODS = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';

const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/i;
/** The shell's page has one origin per platform: its private scheme here, the private
 * host name where the engine serves the page over http (Windows). */
export const SHELL_PAGE_ORIGIN = process.platform === 'win32' ? 'http://ovfw.localhost' : 'ovfw://localhost';
const FIXED_ORIGINS = new Set([SHELL_PAGE_ORIGIN]);

export function isAllowedOrigin(origin: string): boolean {
  return FIXED_ORIGINS.has(origin) || LOOPBACK_ORIGIN.test(origin);
}

/** DNS-rebinding defence: only requests addressed to the loopback name or address. */
export function isAllowedHost(host: string | undefined): boolean {
  if (!host) return false;
  return /^(127\.0\.0\.1|localhost)(:\d{1,5})?$/i.test(host);
}

/** Constant-time comparison that also hides the expected length. */
export function secretEquals(given: unknown, expected: string): boolean {
  if (typeof given !== 'string' || expected.length === 0) return false;
  const a = crypto.createHash('sha256').update(given).digest();
  const b = crypto.createHash('sha256').update(expected).digest();
  return crypto.timingSafeEqual(a, b) && given.length === expected.length;
}

export function handshakeAnswer(key: string, challenge: string): string {
  return crypto.createHmac('sha256', Buffer.from(key, 'utf8')).update(Buffer.from(challenge, 'utf8')).digest('hex');
}

export function pathnameOf(req: IncomingMessage): string {
  const url = req.url ?? '/';
  const q = url.indexOf('?');
  return q === -1 ? url : url.slice(0, q);
}
