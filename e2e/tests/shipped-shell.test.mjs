// The shell users get opens no test door: the back end's test switches in the user's
// environment do not reach it. Every other real-shell test runs the shell's test build with
// the probe switched on, so the other side (they do reach it there) is shown on every run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { upload } from '../lib/api.mjs';
import { shellOnly } from '../lib/app.mjs';
import { BACKEND_URL } from '../lib/backend.mjs';
import { PROBE_ENV } from '../lib/probe.mjs';
import { REPO_ROOT } from '../lib/paths.mjs';
import { SHELL_BINARY, launchShell } from '../lib/shell.mjs';

const TIMEOUT = { timeout: 300_000, skip: shellOnly('it starts the shipped shell') };
const PICTURE = path.join(REPO_ROOT, 'ovserver', 'assets', 'placeholder.png');

test('the shipped shell keeps the test switches of its environment from the back end', TIMEOUT, async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-switches-'));
  const switches = {
    ...PROBE_ENV,
    // Never created: honoured, it would keep the application from loading.
    OVSERVER_START_GATE: path.join(scratch, 'gate'),
    // Honoured, it would refuse any picture.
    OVSERVER_MAX_UPLOAD_BYTES: '16',
  };
  const shell = await launchShell({ env: switches, binary: SHELL_BINARY });
  try {
    const { backend } = shell;
    // The application is up: the start gate was not passed on. (Passed on, every request
    // would wait for good: the guard turns that into a failure that says so.)
    const loaded = await fetch(`${BACKEND_URL}/api/batches`, {
      headers: { 'x-ov-token': backend.token },
      signal: AbortSignal.timeout(90_000),
    }).catch((e) => assert.fail(`the application never loaded: the start gate reached the back end (${e.message})`));
    assert.equal(loaded.status, 200);
    await loaded.body?.cancel();
    // A picture far over 16 bytes is taken: the upload limit was not passed on.
    assert.ok(fs.statSync(PICTURE).size > 16);
    await upload(backend, `/assets/upload?type=scene&name=${encodeURIComponent('街口')}`, PICTURE, 'image/png');
    // The probe's routes do not exist: the token that opens every route finds nothing there.
    const calls = [
      ['GET', '/api/test-probe/requests?since=0'],
      ['POST', '/api/test-probe/holds', { prefix: '/api/' }],
      ['DELETE', '/api/test-probe/holds/1'],
    ];
    for (const [method, route, body] of calls) {
      const res = await fetch(`${BACKEND_URL}${route}`, {
        method,
        headers: { 'Content-Type': 'application/json', 'x-ov-token': backend.token },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      await res.body?.cancel();
      assert.equal(res.status, 404, `${method} ${route}`);
    }
  } finally {
    await shell.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
