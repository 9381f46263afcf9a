// Direct calls to the stand-in back end, for tests that set up records
// through its API before driving the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { BACKEND_URL } from './backend.mjs';

/** A two-episode script with dialogue, enough for planning to yield clips. */
export const SAMPLE_SCRIPT = '第1集 重逢\n林夏：你终于回来了。\n陈默：我回来了。\n第2集 真相\n林夏：告诉我真相。';

/** JSON call; asserts a success envelope and returns its data (undefined on 204). */
export async function api(backend, method, route, body) {
  const res = await fetch(`${BACKEND_URL}/api${route}`, {
    method,
    headers: { 'Content-Type': 'application/json', 'x-ov-token': backend.token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (res.status === 204) return undefined;
  const env = await res.json();
  assert.equal(env.code, 0, env.message);
  return env.data;
}

/** Multipart upload of one file; asserts a success envelope and returns its data. */
export async function upload(backend, route, file, mimeType) {
  const form = new FormData();
  form.append('file', new Blob([fs.readFileSync(file)], { type: mimeType }), path.basename(file));
  const res = await fetch(`${BACKEND_URL}/api${route}`, { method: 'POST', headers: { 'x-ov-token': backend.token }, body: form });
  const env = await res.json();
  assert.equal(env.code, 0, env.message);
  return env.data;
}

/** Polls `probe` until it returns something truthy, and returns that. */
export async function until(what, probe, ms = 120_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** Creates a task from `body`, plans it and waits until it is ready. */
export async function readyBatch(backend, body) {
  const created = await api(backend, 'POST', '/batches', body);
  await api(backend, 'POST', `/batches/${created.id}/plan`, {});
  return until('planning', async () => {
    const b = await api(backend, 'GET', `/batches/${created.id}`);
    return b.status === 'ready' && b;
  });
}
