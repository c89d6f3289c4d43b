// Tests of the fake Tallomer service, run against the real server process.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import http from 'node:http';
import { after, before, beforeEach, describe, test } from 'node:test';
import WebSocket from 'ws';
import { apiOn, approveSignIn as approveOn, pkcePair, startServer } from './test-support.mjs';

const approveSignIn = (challenge, options) => approveOn(origin, challenge, options);

let server;
let origin;

before(async () => {
  server = await startServer();
  origin = `http://127.0.0.1:${server.port}`;
});

after(async () => {
  server.child.kill('SIGTERM');
  await once(server.child, 'exit');
});

beforeEach(async () => {
  await control('POST', '/reset');
});

async function control(method, path, body) {
  const res = await fetch(`${origin}/__control${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  assert.equal(res.status, 200, `control ${method} ${path}: ${JSON.stringify(json)}`);
  return json;
}

async function api(method, path, options = {}) {
  return apiOn(origin, method, path, options);
}


const demoToken = async () => (await control('POST', '/tokens', {})).token;



describe('process', { timeout: 120_000 }, () => {
  test('prints its port and stops cleanly on stdin close, SIGTERM and SIGINT', async () => {
    for (const [how, stop] of [
      ['stdin closes', (child) => child.stdin.end()],
      ['SIGTERM', (child) => child.kill('SIGTERM')],
      ['SIGINT', (child) => child.kill('SIGINT')],
    ]) {
      const other = await startServer();
      assert.ok(other.port > 0 && other.port !== server.port);
      const res = await fetch(`http://127.0.0.1:${other.port}/__control/health`);
      assert.deepEqual(await res.json(), { ok: true });
      const exited = once(other.child, 'exit');
      stop(other.child);
      const [code, signal] = await exited;
      assert.deepEqual([code, signal], [0, null], how);
      await assert.rejects(fetch(`http://127.0.0.1:${other.port}/__control/health`), how);
    }
  });
});

describe('browser sign-in with PKCE', { timeout: 20_000 }, () => {
  test('the approve step redirects to the loopback callback with a code and the state', async () => {
    const { challenge } = pkcePair();
    const { location, code, state } = await approveSignIn(challenge, { state: 'abc_DEF-123', port: 40001 });
    assert.equal(location.origin, 'http://127.0.0.1:40001');
    assert.equal(location.pathname, '/callback');
    assert.equal(state, 'abc_DEF-123');
    assert.match(code, /^[A-Za-z0-9_-]{1,200}$/);
  });

  test('exchanging the code: right verifier, wrong verifier, reused code, unknown code', async () => {
    const good = pkcePair();
    const first = await approveSignIn(good.challenge);
    const ok = await api('POST', '/desktop/token', { body: { code: first.code, verifier: good.verifier } });
    assert.equal(ok.status, 200);
    assert.equal(typeof ok.json.data.token, 'string');
    assert.deepEqual(Object.keys(ok.json.data.user).sort(), ['email', 'id', 'image', 'name']);
    assert.equal(ok.json.data.user.id, 'usr_demo');
    const session = await api('GET', '/auth/get-session', { token: ok.json.data.token });
    assert.equal(session.status, 200);
    assert.equal(session.json.user.email, 'demo@tallomer.test');

    const reused = await api('POST', '/desktop/token', { body: { code: first.code, verifier: good.verifier } });
    assert.equal(reused.status, 400);
    assert.ok(reused.json.message.length > 0);

    const other = await approveSignIn(pkcePair().challenge);
    const wrong = await api('POST', '/desktop/token', { body: { code: other.code, verifier: good.verifier } });
    assert.equal(wrong.status, 400);
    assert.equal(wrong.json.error, 'INVALID_GRANT');
    const unknown = await api('POST', '/desktop/token', { body: { code: 'no-such-code', verifier: good.verifier } });
    assert.equal(unknown.status, 400);
    assert.equal(unknown.json.data, undefined);
  });

  test('a wrong verifier spends the code', async () => {
    const pair = pkcePair();
    const { code } = await approveSignIn(pair.challenge);
    const wrong = await api('POST', '/desktop/token', { body: { code, verifier: pkcePair().verifier } });
    assert.equal(wrong.status, 400);
    const right = await api('POST', '/desktop/token', { body: { code, verifier: pair.verifier } });
    assert.equal(right.status, 400);
  });

  test('an unknown e-mail signs a newcomer up; a known one signs that user in', async () => {
    for (const [email, expectedName, known] of [
      ['sam@tallomer.test', 'Sam Rivera', true],
      ['ana.lopez@example.test', 'Ana Lopez', false],
    ]) {
      const pair = pkcePair();
      const { code } = await approveSignIn(pair.challenge, { email });
      const reply = await api('POST', '/desktop/token', { body: { code, verifier: pair.verifier } });
      assert.equal(reply.status, 200);
      assert.equal(reply.json.data.user.email, email);
      assert.equal(reply.json.data.user.name, expectedName);
      assert.equal(reply.json.data.user.id === 'usr_sam', known);
      const workspaces = await api('GET', '/workspaces', { token: reply.json.data.token });
      assert.ok(workspaces.json.data.length > 0);
    }
  });

  test('the sign-in page offers the demo user and prefills the e-mail; its form posts the redirect', async () => {
    const { challenge } = pkcePair();
    const query = new URLSearchParams({ challenge, state: 'xyz', port: '40002', email: 'me+1@example.test' });
    const page = await fetch(`${origin}/desktop-auth?${query}`);
    assert.equal(page.status, 200);
    const html = await page.text();
    assert.match(html, /Sign in as Demo User/);
    assert.match(html, /value="me\+1@example\.test"/);

    const form = new URLSearchParams({ challenge, state: 'xyz', port: '40002', email: '', as: 'demo' });
    const posted = await fetch(`${origin}/desktop-auth/approve`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: form,
      redirect: 'manual',
    });
    assert.equal(posted.status, 302);
    assert.match(posted.headers.get('location'), /^http:\/\/127\.0\.0\.1:40002\/callback\?code=[A-Za-z0-9_-]+&state=xyz$/);
  });

  test('every page the sign-in shows a browser comes as HTML', async () => {
    const { challenge } = pkcePair();
    const link = { challenge, state: 'xyz', port: '40002' };
    const form = (fields) => ({
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ ...link, ...fields }),
    });
    for (const [what, path, init, status] of [
      ['the sign-in page', `/desktop-auth?${new URLSearchParams(link)}`, {}, 200],
      ['a broken sign-in link', `/desktop-auth?${new URLSearchParams({ ...link, port: '' })}`, {}, 400],
      ['an approval from a broken link', `/desktop-auth/approve?${new URLSearchParams({ ...link, state: 'has space' })}`, {}, 400],
      ['a half e-mail address', '/desktop-auth/approve', form({ as: 'email', email: 'ada@' }), 400],
      ['an unknown user', `/desktop-auth/approve?${new URLSearchParams({ ...link, userId: 'usr_nobody' })}`, {}, 404],
      ['the way back to the app', '/desktop-auth/approve', form({ as: 'demo' }), 302],
    ]) {
      const res = await fetch(`${origin}${path}`, { ...init, redirect: 'manual' });
      assert.equal(res.status, status, what);
      assert.equal(res.headers.get('content-type'), 'text/html; charset=utf-8', what);
      assert.match(await res.text(), /^<!doctype html>/, what);
    }
  });

  test('a sign-in link with a broken challenge, state or port is refused', async () => {
    const { challenge } = pkcePair();
    for (const [c, state, port] of [
      ['short', 'ok', '4000'],
      [challenge, 'has space', '4000'],
      [challenge, 'ok', '70000'],
      [challenge, 'ok', ''],
    ]) {
      const res = await fetch(`${origin}/desktop-auth/approve?${new URLSearchParams({ challenge: c, state, port })}`, { redirect: 'manual' });
      assert.equal(res.status, 400, `${c} ${state} ${port}`);
      assert.equal(res.headers.get('location'), null);
    }
  });
});

describe('bearer tokens', { timeout: 20_000 }, () => {
  test('requests without a valid token are answered 401', async () => {
    const token = await demoToken();
    await api('POST', '/auth/sign-out', { token, body: {} });
    for (const [method, path, auth] of [
      ['GET', '/auth/get-session', undefined],
      ['GET', '/workspaces', 'not-a-token'],
      ['GET', '/workspaces/ws_acme/time/timer/current', token], // signed out above
      ['POST', '/workspaces/ws_acme/time/timer/heartbeat', undefined],
      ['POST', '/workspaces/ws_acme/time/ws-ticket', 'Basic abc'],
    ]) {
      const headers = auth?.startsWith('Basic') ? { authorization: auth } : {};
      const reply = await api(method, path, { token: auth?.startsWith('Basic') ? undefined : auth, headers });
      assert.equal(reply.status, 401, `${method} ${path}`);
      assert.equal(reply.json.error, 'UNAUTHORIZED');
    }
  });

  test('workspaces of others answer 403 and unknown ones 404', async () => {
    const { token } = await control('POST', '/tokens', { userId: 'usr_sam' });
    assert.equal((await api('GET', '/workspaces/ws_north/time/timer/current', { token })).status, 403);
    assert.equal((await api('GET', '/workspaces/ws_nope/time/timer/current', { token })).status, 404);
    assert.equal((await api('GET', '/workspaces/ws_acme/time/timer/current', { token })).status, 200);
  });
});

describe('timers', { timeout: 20_000 }, () => {
  test('start, current and stop make a round trip', async () => {
    const token = await demoToken();
    const none = await api('GET', '/workspaces/ws_acme/time/timer/current', { token });
    assert.deepEqual(none.json, { data: null });

    const started = await api('POST', '/workspaces/ws_acme/time/timer/start', {
      token,
      body: { projectCode: 'WEB', taskCode: 'WEB-12', source: 'desktop' },
    });
    assert.equal(started.status, 201);
    const timer = started.json.data;
    assert.equal(timer.taskCode, 'WEB-12');
    assert.equal(timer.sectionId, null);

    const current = await api('GET', '/workspaces/ws_acme/time/timer/current', { token });
    assert.deepEqual(
      { id: current.json.data.id, projectCode: current.json.data.projectCode, taskCode: current.json.data.taskCode, taskTitle: current.json.data.taskTitle },
      { id: timer.id, projectCode: 'WEB', taskCode: 'WEB-12', taskTitle: 'Landing page hero' },
    );
    assert.ok(!Number.isNaN(Date.parse(current.json.data.startedAt)));
    assert.ok(!Number.isNaN(Date.parse(current.headers.get('date'))));
    // Timers are per workspace.
    assert.deepEqual((await api('GET', '/workspaces/ws_north/time/timer/current', { token })).json, { data: null });

    const stopped = await api('POST', '/workspaces/ws_acme/time/timer/stop', { token, body: { idleSeconds: 0, reason: 'quit' } });
    assert.equal(stopped.status, 200);
    assert.equal(stopped.json.data.id, timer.id);
    assert.equal(stopped.json.data.endReason, 'quit');
    assert.deepEqual((await api('GET', '/workspaces/ws_acme/time/timer/current', { token })).json, { data: null });
    assert.deepEqual((await api('POST', '/workspaces/ws_acme/time/timer/stop', { token, body: {} })).json, { data: null });
  });

  test('sections: required, done, unknown, and a good one', async () => {
    const token = await demoToken();
    const start = (sectionId) =>
      api('POST', '/workspaces/ws_acme/time/timer/start', { token, body: { projectCode: 'WEB', taskCode: 'WEB-14', source: 'desktop', sectionId } });
    for (const [sectionId, status, code] of [
      [undefined, 409, 'SECTION_REQUIRED'],
      ['sec_web14_review', 409, 'SECTION_DONE'],
      ['sec_gone', 404, 'SECTION_NOT_FOUND'],
    ]) {
      const reply = await start(sectionId);
      assert.equal(reply.status, status, String(sectionId));
      assert.equal(reply.json.error, code);
    }
    const good = await start('sec_web14_design');
    assert.equal(good.status, 201);
    assert.deepEqual([good.json.data.sectionId, good.json.data.sectionName], ['sec_web14_design', 'Design']);
  });

  test('an idle stop cuts the idle time off the end and uploads file under the session', async () => {
    const token = await demoToken();
    await control('POST', '/clock', { now: '2026-03-02T09:00:00Z', frozen: true });
    const { json } = await api('POST', '/workspaces/ws_acme/time/timer/start', { token, body: { projectCode: 'APP', taskCode: 'APP-7' } });
    await control('POST', '/clock', { now: '2026-03-02T09:30:00Z', frozen: true });
    const stopped = await api('POST', '/workspaces/ws_acme/time/timer/stop', { token, body: { idleSeconds: 600, reason: 'idle' } });
    assert.equal(stopped.json.data.endedAt, '2026-03-02T09:20:00.000Z');
    assert.equal(stopped.json.data.seconds, 1200);

    const entry = {
      app: 'Code',
      clientId: '0f8e2a3c-1b2d-4c5e-8f90-a1b2c3d4e5f6',
      detail: null,
      endedAt: '2026-03-02T09:05:00+00:00',
      isIdle: false,
      kind: 'app',
      seconds: 300,
      startedAt: '2026-03-02T09:00:00+00:00',
      title: 'main.cpp',
    };
    const path = `/workspaces/ws_acme/time/sessions/${json.data.id}/entries`;
    const sentAt = '2026-03-02T09:31:00.000+00:00';
    const first = await api('POST', path, { token, body: { entries: [entry], sentAt } });
    assert.deepEqual(first.json.data, { accepted: 1, duplicates: 0 });
    const again = await api('POST', path, { token, body: { entries: [entry], sentAt } });
    assert.deepEqual(again.json.data, { accepted: 0, duplicates: 1 });
    assert.equal((await api('POST', path, { token, body: { entries: [{ ...entry, seconds: 0 }], sentAt } })).status, 422);
    assert.equal((await api('POST', '/workspaces/ws_acme/time/sessions/ses_none/entries', { token, body: { entries: [entry], sentAt } })).status, 404);
    const state = await control('GET', '/state');
    assert.equal(state.sessions.find((s) => s.id === json.data.id).entries.length, 1);
    await control('PUT', '/state', state);
    const replayed = await api('POST', path, { token, body: { entries: [entry, { ...entry, clientId: 'c2' }, { ...entry, clientId: 'c2' }], sentAt } });
    assert.deepEqual(replayed.json.data, { accepted: 1, duplicates: 2 }, 'duplicates are found in a replaced state and within one body');
  });
});

describe('workspace data', { timeout: 20_000 }, () => {
  test('projects page by membership and status; boards filter by assignee', async () => {
    const token = await demoToken();
    const projects = await api('GET', '/workspaces/ws_acme/projects?status=active&page=1&memberId=usr_demo', { token });
    assert.deepEqual(projects.json.data.items.map((p) => p.code), ['WEB', 'APP']);
    assert.equal(projects.json.data.total, 2);
    const samProjects = await api('GET', '/workspaces/ws_acme/projects?status=active&page=1&memberId=usr_sam', { token });
    assert.deepEqual(samProjects.json.data.items.map((p) => p.code), ['WEB', 'APP', 'OPS']);
    assert.deepEqual((await api('GET', '/workspaces/ws_acme/projects?status=active&page=2', { token })).json.data.items, []);

    const board = await api('GET', '/workspaces/ws_acme/projects/WEB/board?assigneeId=usr_sam', { token });
    assert.deepEqual(
      board.json.data.columns.map((c) => [c.isDone, c.tasks.map((t) => t.code)]),
      [
        [false, []],
        [false, ['WEB-21']],
        [true, []],
      ],
    );
  });

  test('a newcomer signed in with their own e-mail finds the open tasks the demo user finds, and can time one', async () => {
    const signUp = async (email) => {
      const pair = pkcePair();
      const { code } = await approveSignIn(pair.challenge, { email });
      return (await api('POST', '/desktop/token', { body: { code, verifier: pair.verifier } })).json.data;
    };
    const newcomer = await signUp('grace.hopper@example.test');
    const demo = await demoToken();
    // The open tasks a user's picker lists: active projects they belong to, open columns, their tasks.
    const openTasks = async (token, userId) => {
      const found = {};
      for (const ws of (await api('GET', '/workspaces', { token })).json.data) {
        const projects = await api('GET', `/workspaces/${ws.id}/projects?status=active&page=1&memberId=${userId}`, { token });
        for (const project of projects.json.data.items) {
          const board = await api('GET', `/workspaces/${ws.id}/projects/${project.code}/board?assigneeId=${userId}`, { token });
          found[`${ws.id}/${project.code}`] = board.json.data.columns.filter((c) => !c.isDone).flatMap((c) => c.tasks.map((t) => t.code));
        }
      }
      return found;
    };
    const theirs = await openTasks(newcomer.token, newcomer.user.id);
    assert.deepEqual(theirs, await openTasks(demo, 'usr_demo'));
    for (const [where, tasks] of Object.entries(theirs)) assert.ok(tasks.length > 0, `no open task in ${where}`);

    const started = await api('POST', '/workspaces/ws_acme/time/timer/start', { token: newcomer.token, body: { projectCode: 'WEB', taskCode: 'WEB-12' } });
    assert.equal(started.status, 201);
    assert.equal(started.json.data.userId, newcomer.user.id);
  });

  test('totals, sections and the day summary count the running timer up to the service clock', async () => {
    const token = await demoToken();
    const state = await control('GET', '/state');
    state.sessions = [];
    await control('PUT', '/state', state);
    await control('POST', '/clock', { now: '2026-03-01T23:30:00Z', frozen: true });
    await api('POST', '/workspaces/ws_acme/time/timer/start', { token, body: { projectCode: 'WEB', taskCode: 'WEB-14', sectionId: 'sec_web14_build' } });
    await control('POST', '/clock', { now: '2026-03-02T01:00:00Z', frozen: true });

    const totals = await api('GET', '/workspaces/ws_acme/time/task-totals?projectCode=WEB', { token });
    assert.deepEqual(totals.json.data.find((t) => t.taskCode === 'WEB-14'), { taskCode: 'WEB-14', seconds: 5400, runningSeconds: 5400 });
    assert.ok(totals.json.data.every((t) => typeof t.runningSeconds === 'number'));

    const sections = await api('GET', '/workspaces/ws_acme/projects/WEB/tasks/WEB-14/sections', { token });
    const build = sections.json.data.sections.find((x) => x.id === 'sec_web14_build');
    assert.deepEqual([build.running, build.mySeconds], [true, 5400]);

    const summary = await api('GET', '/workspaces/ws_acme/time/summary?from=2026-02-28&to=2026-03-02', { token });
    assert.deepEqual(summary.json.data.days, [
      { day: '2026-03-01', seconds: 1800 },
      { day: '2026-03-02', seconds: 3600 },
    ]);
    assert.equal((await api('GET', '/workspaces/ws_acme/time/summary?from=2026-3-1&to=2026-03-02', { token })).status, 400);
  });

  test('keep-idle extends an ended session; availability, mood and presence answer what tests set', async () => {
    const token = await demoToken();
    await control('POST', '/clock', { now: '2026-03-02T10:00:00Z', frozen: true });
    const { json } = await api('POST', '/workspaces/ws_north/time/timer/start', { token, body: { projectCode: 'DOC', taskCode: 'DOC-1' } });
    await control('POST', '/clock', { now: '2026-03-02T11:00:00Z', frozen: true });
    await api('POST', '/workspaces/ws_north/time/timer/stop', { token, body: { idleSeconds: 900, reason: 'idle' } });
    const kept = await api('POST', `/workspaces/ws_north/time/sessions/${json.data.id}/keep-idle`, { token, body: { seconds: 600, note: 'call' } });
    assert.deepEqual(kept.json.data, { keptSeconds: 600, endedAt: '2026-03-02T10:55:00.000Z' });

    await control('POST', '/availability', { workspaceId: 'ws_north', holiday: { name: 'Founders Day' }, away: [{ userId: 'usr_demo', awayNow: true, kind: 'focus', part: 'hours', endTime: '15:00' }] });
    const availability = await api('GET', '/workspaces/ws_north/availability/now', { token });
    assert.deepEqual(availability.json.data, {
      today: '2026-03-02',
      holiday: { name: 'Founders Day' },
      away: [{ userId: 'usr_demo', awayNow: true, kind: 'focus', part: 'hours', endTime: '15:00' }],
    });

    assert.equal((await api('PUT', '/workspaces/ws_north/time/mood', { token, body: { mood: 'meh', date: '2026-03-02' } })).status, 422);
    assert.equal((await api('PUT', '/workspaces/ws_north/time/mood', { token, body: { mood: 'great', note: 'ok', date: '2026-03-02' } })).status, 200);

    await api('POST', '/workspaces/ws_north/time/desktop/alive', { token, body: {} });
    await api('POST', '/workspaces/ws_north/time/desktop/closed', { token, body: {} });
    const world = await control('GET', '/state');
    assert.equal(world.presence['ws_north:usr_demo'].alive, false);
    assert.equal(world.presence['ws_north:usr_demo'].lastAliveAt, '2026-03-02T11:00:00.000Z');
    assert.equal(world.moods['ws_north:usr_demo:2026-03-02'].mood, 'great');
  });
});

describe('scripted answers and the request log', { timeout: 20_000 }, () => {
  test('a scripted status, body, delay and Date header answer once, then the real service answers', async () => {
    const token = await demoToken();
    const path = '/api/workspaces/ws_acme/time/timer/current';
    await control('POST', '/scripts', {
      method: 'GET',
      path,
      status: 503,
      body: { message: 'down for a moment' },
      delayMs: 250,
      date: 'Tue, 15 Nov 1994 08:12:31 GMT',
    });
    const began = performance.now();
    const scripted = await api('GET', '/workspaces/ws_acme/time/timer/current', { token });
    assert.ok(performance.now() - began >= 240, 'the answer waits for its delay');
    assert.equal(scripted.status, 503);
    assert.deepEqual(scripted.json, { message: 'down for a moment' });
    assert.equal(scripted.headers.get('date'), 'Tue, 15 Nov 1994 08:12:31 GMT');

    const real = await api('GET', '/workspaces/ws_acme/time/timer/current', { token });
    assert.equal(real.status, 200);
    assert.notEqual(real.headers.get('date'), 'Tue, 15 Nov 1994 08:12:31 GMT');
  });

  test('a held answer waits for its release, and a reset lets it go too', async () => {
    const token = await demoToken();
    const path = '/api/workspaces/ws_acme/time/timer/current';
    await control('POST', '/scripts', { method: 'GET', path, status: 503, hold: true, times: 2 });
    const arrived = async (count) => {
      for (;;) {
        const { requests } = await control('GET', `/requests?path=${path}`);
        if (requests.length >= count) return requests;
        await new Promise((r) => setTimeout(r, 10));
      }
    };
    const first = api('GET', '/workspaces/ws_acme/time/timer/current', { token });
    assert.equal((await arrived(1))[0].status, null, 'no answer while held');
    assert.deepEqual(await control('POST', '/scripts/release'), { released: 1 });
    assert.equal((await first).status, 503);

    const second = api('GET', '/workspaces/ws_acme/time/timer/current', { token });
    await arrived(2);
    await control('POST', '/reset');
    assert.equal((await second).status, 503);
    assert.deepEqual(await control('POST', '/scripts/release'), { released: 0 });
  });

  test('scripts can answer several times, keep the real answer, drop the Date header or send text', async () => {
    const token = await demoToken();
    await control('POST', '/scripts', {
      scripts: [
        { method: 'POST', path: '/api/workspaces/ws_acme/time/timer/heartbeat', status: 500, body: 'oops', times: 2 },
        { method: 'GET', path: '/api/workspaces', passthrough: true, date: null },
      ],
    });
    const beats = [];
    for (let i = 0; i < 3; i += 1) beats.push((await api('POST', '/workspaces/ws_acme/time/timer/heartbeat', { token, body: {} })).status);
    assert.deepEqual(beats, [500, 500, 404]); // no timer runs, so the real answer is 404
    const listed = await api('GET', '/workspaces', { token });
    assert.equal(listed.status, 200);
    assert.equal(listed.json.data[0].id, 'ws_acme');
    assert.equal(listed.headers.get('date'), null);
  });

  test('a redirect script answers its 3xx with the Location, and a second instance records what it is led to get', async () => {
    const other = await startServer();
    try {
      const otherOrigin = `http://127.0.0.1:${other.port}`;
      const path = '/api/workspaces/ws_acme/time/timer/current';
      await control('POST', '/scripts', {
        scripts: [
          { method: 'GET', path, redirectTo: `${otherOrigin}/elsewhere` },
          { method: 'GET', path, status: 302, redirectTo: `${otherOrigin}/elsewhere`, body: 'moved' },
        ],
      });
      const first = await fetch(`${origin}${path}`, { redirect: 'manual' });
      assert.equal(first.status, 307);
      assert.equal(first.headers.get('location'), `${otherOrigin}/elsewhere`);
      const followed = await fetch(`${origin}${path}`);
      assert.equal(followed.redirected, true);
      const seen = await fetch(`${otherOrigin}/__control/requests`).then((r) => r.json());
      assert.deepEqual(seen.requests.map((r) => [r.method, r.path]), [['GET', '/elsewhere']]);

      const refused = await fetch(`${origin}/__control/scripts`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ path, status: 200, redirectTo: otherOrigin }),
      });
      assert.equal(refused.status, 400);
    } finally {
      other.child.kill('SIGTERM');
      await once(other.child, 'exit');
    }
  });

  test('the request log keeps method, path, query, headers and body', async () => {
    const token = await demoToken();
    await api('PUT', '/workspaces/ws_north/time/mood', { token, body: { mood: 'good', date: '2026-03-02' } });
    await api('GET', '/workspaces/ws_north/time/summary?from=2026-01-01&to=2026-03-02', { token });
    const { requests } = await control('GET', '/requests?pathPrefix=/api/workspaces/ws_north');
    assert.deepEqual(
      requests.map((r) => [r.method, r.path, r.status]),
      [
        ['PUT', '/api/workspaces/ws_north/time/mood', 200],
        ['GET', '/api/workspaces/ws_north/time/summary', 200],
      ],
    );
    assert.equal(requests[0].headers.authorization, `Bearer ${token}`);
    assert.deepEqual(requests[0].body, { mood: 'good', date: '2026-03-02' });
    assert.deepEqual(requests[1].query, { from: '2026-01-01', to: '2026-03-02' });
  });

  test('the request log tells connections apart by the remote port', async () => {
    const token = await demoToken();
    const get = (agent) =>
      new Promise((resolve, reject) => {
        const req = http.get(`${origin}/api/workspaces`, { agent, headers: { authorization: `Bearer ${token}` } }, (res) => {
          res.resume();
          res.on('end', resolve);
        });
        req.on('error', reject);
      });
    const kept = new http.Agent({ keepAlive: true, maxSockets: 1 });
    await get(kept);
    await get(kept);
    kept.destroy();
    await get(new http.Agent({ keepAlive: false }));
    const { requests } = await control('GET', '/requests?path=/api/workspaces');
    const ports = requests.map((r) => r.remotePort);
    assert.equal(ports.length, 3);
    assert.ok(ports.every((p) => Number.isInteger(p) && p > 0), JSON.stringify(ports));
    assert.equal(ports[0], ports[1], 'one kept-alive connection');
    assert.notEqual(ports[2], ports[0], 'a new connection');
  });
});

describe('live timer socket', { timeout: 20_000 }, () => {
  function connect(ticket) {
    const socket = new WebSocket(`ws://127.0.0.1:${server.port}/api/time/ws?ticket=${ticket}`);
    const frames = [];
    const waiters = [];
    socket.on('message', (data) => {
      frames.push(JSON.parse(data.toString()));
      for (const w of [...waiters]) w();
    });
    const next = (type) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no ${type} frame`)), 10_000);
        const check = () => {
          const index = frames.findIndex((f) => f.type === type);
          if (index < 0) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolve(frames.splice(index, 1)[0]);
        };
        waiters.push(check);
        check();
      });
    return { socket, next };
  }

  test('a ticket opens one socket that says ready, carries timer events and answers pings', async () => {
    const token = await demoToken();
    const { json } = await api('POST', '/workspaces/ws_acme/time/ws-ticket', { token, body: {} });
    const { socket, next } = connect(json.data.ticket);
    assert.equal((await next('ready')).workspaceId, 'ws_acme');

    const { session } = await control('POST', '/timer/start', { workspaceId: 'ws_acme', projectCode: 'WEB', taskCode: 'WEB-21' });
    const started = await next('timer.started');
    assert.deepEqual([started.session.id, started.session.userId, started.session.taskCode], [session.id, 'usr_demo', 'WEB-21']);

    await control('POST', '/timer/stop', { workspaceId: 'ws_acme', endReason: 'by_other' });
    const stopped = await next('timer.stopped');
    assert.equal(stopped.session.id, session.id);
    assert.equal(stopped.endReason, 'by_other');

    await control('POST', '/ws/send', { workspaceId: 'ws_acme', frame: { type: 'ping' } });
    await next('ping');
    socket.send(JSON.stringify({ type: 'pong' }));
    const { requests } = await control('GET', '/requests/wait?path=/api/time/ws&count=1&timeoutMs=10000');
    assert.equal(requests.length, 1);
    // Wait for the pong itself; the describe's timeout bounds the wait.
    let pongs = 0;
    while (pongs === 0) {
      pongs = (await control('GET', '/ws')).connections[0].pongs;
      if (!pongs) await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal(pongs, 1);
    socket.close();

    // A ticket is good for one connection only.
    const again = new WebSocket(`ws://127.0.0.1:${server.port}/api/time/ws?ticket=${json.data.ticket}`);
    const [, response] = await once(again, 'unexpected-response', { signal: AbortSignal.timeout(10_000) });
    assert.equal(response.statusCode, 401);
  });

  test('events of another workspace do not reach the socket', async () => {
    const token = await demoToken();
    const { json } = await api('POST', '/workspaces/ws_north/time/ws-ticket', { token, body: {} });
    const { socket, next } = connect(json.data.ticket);
    await next('ready');
    await control('POST', '/timer/start', { workspaceId: 'ws_acme', projectCode: 'WEB', taskCode: 'WEB-12' });
    await control('POST', '/timer/start', { workspaceId: 'ws_north', projectCode: 'RES', taskCode: 'RES-5' });
    const started = await next('timer.started');
    assert.equal(started.session.taskCode, 'RES-5');
    socket.close();
  });
});

describe('release feed', { timeout: 20_000 }, () => {
  test('serves changelog.json and latest.json, and tests can replace them', async () => {
    const base = `${origin}/releases/hourlooms-app`;
    const changelog = await fetch(`${base}/changelog.json`);
    assert.equal(changelog.status, 200);
    assert.ok(Array.isArray(await changelog.json()));
    assert.equal((await (await fetch(`${base}/latest.json`)).json()).version, '0.9.7');

    await control('PUT', '/releases/changelog.json', { body: 'not json', contentType: 'text/plain' });
    assert.equal(await (await fetch(`${base}/changelog.json`)).text(), 'not json');
    await control('DELETE', '/releases/latest.json');
    assert.equal((await fetch(`${base}/latest.json`)).status, 404);
  });
});

