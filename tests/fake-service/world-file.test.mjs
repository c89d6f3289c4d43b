// The fake service with --world-file: its world kept in one file between runs.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { apiOn, approveSignIn, pkcePair, startServer, stopServer } from './test-support.mjs';

// On a connection of its own: a kept-alive one may be closed by the server just
// as a busy client reuses it.
function postAlone(base, path, token, body) {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const req = http.request(`${base}/api${path}`, {
      method: 'POST',
      agent: false,
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) },
    });
    req.on('error', reject);
    req.on('response', (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.end(text);
  });
}
describe('a world kept in a file', { timeout: 180_000 }, () => {
  let dir;
  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), 'tallomer-fake-world-'));
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  const readWorld = (file) => JSON.parse(readFileSync(file, 'utf8'));

  async function signUpOn(base, email) {
    const pair = pkcePair();
    const { code } = await approveSignIn(base, pair.challenge, { email });
    return (await apiOn(base, 'POST', '/desktop/token', { body: { code, verifier: pair.verifier } })).json.data;
  }

  const entry = (clientId, seconds = 7) => ({
    clientId,
    kind: 'app',
    app: 'Editor',
    title: 'notes.txt',
    detail: null,
    startedAt: '2026-03-10T09:00:00.000Z',
    endedAt: '2026-03-10T09:00:07.000Z',
    seconds,
    isIdle: false,
  });

  test('each answered change is in the file, and the next start on it knows the accounts, tokens, sessions and timers', async () => {
    const file = join(dir, 'state', 'tallomer', 'fake-service-world.json');
    const first = await startServer(['--world-file', file]);
    const { token, user } = await signUpOn(first.origin, 'ada.byron@example.test');
    assert.ok(readWorld(file).tokens[token], 'the token is in the file once the exchange is answered');

    const started = await apiOn(first.origin, 'POST', '/workspaces/ws_acme/time/timer/start', { token, body: { projectCode: 'WEB', taskCode: 'WEB-12' } });
    assert.equal(started.status, 201);
    const sessionId = started.json.data.id;
    const upload = await apiOn(first.origin, 'POST', `/workspaces/ws_acme/time/sessions/${sessionId}/entries`, {
      token,
      body: { entries: [entry('c1'), entry('c2')], sentAt: '2026-03-10T09:00:08.000Z' },
    });
    assert.equal(upload.status, 200);
    assert.deepEqual(readWorld(file).sessions.find((s) => s.id === sessionId).entries.map((e) => e.clientId), ['c1', 'c2']);
    const stopped = await apiOn(first.origin, 'POST', '/workspaces/ws_acme/time/timer/stop', { token, body: { reason: 'quit', idleSeconds: 0 } });
    assert.equal(stopped.status, 200);
    assert.equal(readWorld(file).sessions.find((s) => s.id === sessionId).endReason, 'quit');
    const running = await apiOn(first.origin, 'POST', '/workspaces/ws_north/time/timer/start', { token, body: { projectCode: 'RES', taskCode: 'RES-2' } });
    assert.equal(running.status, 201);
    const totals = (await apiOn(first.origin, 'GET', '/workspaces/ws_acme/time/task-totals?projectCode=WEB', { token })).json.data;
    await stopServer(first);

    const second = await startServer(['--world-file', file]);
    try {
      const session = await apiOn(second.origin, 'GET', '/auth/get-session', { token });
      assert.equal(session.status, 200);
      assert.deepEqual(session.json.user, user);
      assert.deepEqual((await apiOn(second.origin, 'GET', '/workspaces/ws_acme/time/task-totals?projectCode=WEB', { token })).json.data, totals);
      const current = await apiOn(second.origin, 'GET', '/workspaces/ws_north/time/timer/current', { token });
      assert.equal(current.json.data.id, running.json.data.id);
      const kept = (await fetch(`${second.origin}/__control/state`).then((r) => r.json())).sessions.find((s) => s.id === sessionId);
      assert.deepEqual(kept.entries.map((e) => e.clientId), ['c1', 'c2']);
      // An entry the first run took is a duplicate to the second.
      const again = await apiOn(second.origin, 'POST', `/workspaces/ws_acme/time/sessions/${sessionId}/entries`, {
        token,
        body: { entries: [entry('c2'), entry('c3')], sentAt: '2026-03-10T09:00:09.000Z' },
      });
      assert.deepEqual(again.json.data, { accepted: 1, duplicates: 1 });
    } finally {
      await stopServer(second);
    }
  });

  test('a file it cannot read is kept aside under another name, with a one-line message, and the demo world starts', async () => {
    for (const [what, text] of [
      ['not JSON', '{"users": {"usr_demo": '],
      ['JSON of another shape', '[1, 2, 3]'],
      ['an empty file', ''],
    ]) {
      const file = join(dir, what.replaceAll(' ', '-'), 'fake-service-world.json');
      rmSync(dirname(file), { recursive: true, force: true });
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, text);
      const other = await startServer(['--world-file', file], { captureStderr: true });
      const state = await fetch(`${other.origin}/__control/state`).then((r) => r.json());
      assert.deepEqual(Object.keys(state.users).sort(), ['usr_demo', 'usr_sam'], what);
      const { token } = await fetch(`${other.origin}/__control/tokens`, { method: 'POST', body: '{}', headers: { 'content-type': 'application/json' } }).then((r) =>
        r.json(),
      );
      await stopServer(other);

      const lines = other.output.stderr.split('\n').filter(Boolean);
      assert.equal(lines.length, 1, `${what}: ${other.output.stderr}`);
      assert.ok(lines[0].includes(file), lines[0]);
      const aside = readdirSync(dirname(file)).filter((name) => name !== 'fake-service-world.json');
      assert.equal(aside.length, 1, `${what}: ${aside}`);
      assert.ok(lines[0].includes(aside[0]), lines[0]);
      assert.equal(readFileSync(join(dirname(file), aside[0]), 'utf8'), text, what);
      assert.ok(readWorld(file).tokens[token], `${what}: the fresh world is kept in the file`);
    }
  });

  test('a reader of the file never finds it half-written', async () => {
    const file = join(dir, 'fake-service-world.json');
    const other = await startServer(['--world-file', file]);
    try {
      const { token } = await signUpOn(other.origin, 'katherine.johnson@example.test');
      const started = await apiOn(other.origin, 'POST', '/workspaces/ws_acme/time/timer/start', { token, body: { projectCode: 'APP', taskCode: 'APP-3' } });
      const sessionId = started.json.data.id;
      let reads = 0;
      for (let batch = 0; batch < 10; batch += 1) {
        const entries = Array.from({ length: 400 }, (_, i) => ({ ...entry(`b${batch}-${i}`), title: 'x'.repeat(200) }));
        let done = false;
        const upload = postAlone(other.origin, `/workspaces/ws_acme/time/sessions/${sessionId}/entries`, token, {
          entries,
          sentAt: '2026-03-10T09:00:08.000Z',
        }).then(
          (status) => ({ status }),
          (error) => ({ error }),
        );
        void upload.then(() => {
          done = true;
        });
        while (!done) {
          const text = readFileSync(file, 'utf8');
          assert.doesNotThrow(() => JSON.parse(text), `read ${reads}: ${text.length} characters`);
          reads += 1;
          await new Promise((resolve) => setImmediate(resolve));
        }
        assert.deepEqual(await upload, { status: 200 });
      }
      assert.equal(readWorld(file).sessions.find((s) => s.id === sessionId).entries.length, 10 * 400);
      assert.deepEqual(readdirSync(dir), ['fake-service-world.json'], 'no temporary file is left behind');
    } finally {
      await stopServer(other);
    }
  });
});
