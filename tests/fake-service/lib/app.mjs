// The fake Tallomer service: REST under "/api", the sign-in page, the release feed,
// the live socket, and the control interface under "/__control" for tests.
import http from 'node:http';
import { handleApi } from './api.mjs';
import { ServiceClock } from './clock.mjs';
import { ServiceError } from './errors.mjs';
import { decodeBody, queryObject, readBody, send } from './http.mjs';
import { LiveHub } from './live.mjs';
import { RequestLog, ScriptBook } from './recorder.mjs';
import { approve, signInPage } from './signin.mjs';
import { DEMO_USER_ID } from './seed.mjs';
import { World } from './world.mjs';

export const RELEASES_PATH = '/releases/hourlooms-app';
const LIVE_PATH = '/api/time/ws';

// `worldFile` (a WorldFile): the world is read from it at the start and written to it
// after every change, before the answer goes out; without one it lives in memory only.
export function createFakeService({ worldFile = null } = {}) {
  const clock = new ServiceClock();
  const world = new World(clock);
  const keepWorld = () => worldFile?.save(world.data);
  if (worldFile) {
    worldFile.load((data) => world.replace(data));
    keepWorld();
  }
  const live = new LiveHub(world);
  const scripts = new ScriptBook();
  const log = new RequestLog();
  const pendingDelays = new Set();
  let closing = false;

  const sleep = (ms) =>
    new Promise((resolve) => {
      if (ms <= 0) return resolve();
      const timer = setTimeout(() => {
        pendingDelays.delete(entry);
        resolve();
      }, ms);
      const entry = { timer, resolve };
      pendingDelays.add(entry);
    });

  // Answers a script holds until a test releases them (or the world is reset).
  const held = new Set();
  const holdUntilReleased = () => new Promise((resolve) => held.add(resolve));
  function releaseHeld() {
    const released = held.size;
    for (const resolve of held) resolve();
    held.clear();
    return released;
  }

  function reset() {
    releaseHeld();
    clock.reset();
    world.reset();
    scripts.clear();
    log.clear();
    live.closeAll();
  }

  // ---- the service itself ----

  function answerService({ method, url, headers, decoded }) {
    const path = url.pathname;
    const params = url.searchParams;
    if (path === '/api' || path.startsWith('/api/')) {
      return handleApi({
        world,
        method,
        path: path.slice(4) || '/',
        query: queryObject(params),
        headers,
        body: decoded.json,
        bodyIsJson: decoded.isJson,
        bodyText: decoded.text,
      });
    }
    if (path === '/desktop-auth' && method === 'GET') return signInPage(world, params);
    if (path === '/desktop-auth/approve' && (method === 'GET' || method === 'POST')) {
      const form = new URLSearchParams(params);
      if (method === 'POST') for (const [k, v] of new URLSearchParams(decoded.text)) form.set(k, v);
      return approve(world, form);
    }
    if (path.startsWith(`${RELEASES_PATH}/`) && (method === 'GET' || method === 'HEAD')) {
      const file = world.data.releases[decodeURIComponent(path.slice(RELEASES_PATH.length + 1))];
      if (!file) return { status: 404, body: 'Not Found', contentType: 'text/plain; charset=utf-8' };
      const body = file.base64 ? Buffer.from(file.body, 'base64') : file.body;
      return { status: file.status ?? 200, body, contentType: file.contentType ?? 'application/octet-stream' };
    }
    return { status: 404, body: { message: 'Not found.', error: 'NOT_FOUND' } };
  }

  async function onServiceRequest(req, res, url, raw) {
    const method = req.method.toUpperCase();
    const decoded = decodeBody(raw, req.headers['content-type']);
    const entry = log.record({
      method,
      path: url.pathname,
      query: queryObject(url.searchParams),
      headers: { ...req.headers },
      body: decoded.isJson ? decoded.json : decoded.text || null,
      remotePort: req.socket.remotePort ?? null,
    });
    const script = scripts.take(method, url.pathname, entry.query);
    let overrides = {};
    if (script) {
      entry.scriptId = script.id;
      await sleep(script.delayMs);
      if (script.hold) await holdUntilReleased();
      if (closing) return;
      if (script.closeConnection) {
        entry.status = 0;
        req.socket.destroy();
        log.settled();
        return;
      }
      overrides = { date: script.date, headers: script.headers };
      if (!script.passthrough) {
        entry.status = script.status;
        send(res, script.status, script.body, { ...overrides, clock, contentType: script.contentType });
        log.settled();
        return;
      }
    }
    const answer = answerService({ method, url, headers: req.headers, decoded });
    keepWorld();
    entry.status = answer.status;
    send(res, answer.status, method === 'HEAD' ? undefined : answer.body, {
      clock,
      contentType: answer.contentType,
      headers: { ...(answer.headers ?? {}), ...(overrides.headers ?? {}) },
      date: overrides.date,
    });
    log.settled();
  }

  // ---- the live socket ----

  function rejectUpgrade(socket, status, text) {
    socket.end(`HTTP/1.1 ${status} ${text}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
  }

  function onUpgrade(req, socket, head) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const entry = log.record({ method: 'GET', path: url.pathname, query: queryObject(url.searchParams), headers: { ...req.headers }, body: null, remotePort: req.socket.remotePort ?? null });
    socket.on('error', () => {});
    const script = scripts.take('GET', url.pathname, entry.query);
    if (url.pathname !== LIVE_PATH) {
      entry.status = 404;
      rejectUpgrade(socket, 404, 'Not Found');
    } else if (script && !script.passthrough) {
      entry.status = script.status;
      entry.scriptId = script.id;
      rejectUpgrade(socket, script.status, 'Scripted');
    } else {
      const holder = world.takeTicket(url.searchParams.get('ticket'));
      keepWorld();
      if (!holder) {
        entry.status = 401;
        rejectUpgrade(socket, 401, 'Unauthorized');
      } else {
        entry.status = 101;
        live.accept(req, socket, head, holder);
      }
    }
    log.settled();
  }

  // ---- control interface ----

  function body(decoded) {
    if (decoded.text && !decoded.isJson) throw new ServiceError(400, 'INVALID_JSON', 'control bodies are JSON');
    return decoded.json ?? {};
  }

  const target = (b) => {
    const filter = {};
    for (const key of ['workspaceId', 'userId', 'id']) if (b[key] !== undefined) filter[key] = b[key];
    return filter;
  };

  const control = {
    'GET /health': () => ({ ok: true }),
    'POST /reset': () => {
      reset();
      return { ok: true };
    },
    'GET /scripts': () => ({ scripts: scripts.list() }),
    'POST /scripts': (b) => {
      const wanted = Array.isArray(b.scripts) ? b.scripts : [b];
      return { scripts: wanted.map((wanted) => scripts.add(wanted)) };
    },
    'POST /scripts/release': () => ({ released: releaseHeld() }),
    'DELETE /scripts': () => {
      scripts.clear();
      return { ok: true };
    },
    'POST /tokens': (b) => {
      const user = b.email ? world.findOrCreateUserByEmail(b.email) : world.user(b.userId ?? DEMO_USER_ID);
      if (!user) throw new ServiceError(404, 'USER_NOT_FOUND', `no user ${b.userId}`);
      return world.issueToken(user.id);
    },
    'POST /tokens/revoke': (b) => {
      world.revokeToken(b.token);
      return { ok: true };
    },
    'POST /codes': (b) => ({ code: world.issueCode({ userId: b.userId ?? DEMO_USER_ID, challenge: b.challenge }) }),
    'GET /requests': (_, q) => ({ requests: log.filter(q), lastSeq: log.lastSeq }),
    'DELETE /requests': () => {
      log.clear();
      return { ok: true };
    },
    'GET /requests/wait': (_, q) => {
      const count = Number(q.count ?? 1);
      const timeoutMs = Math.min(Number(q.timeoutMs ?? 5000), 120_000);
      return log.wait(q, count, timeoutMs);
    },
    'GET /state': () => world.data,
    'PUT /state': (b) => {
      world.replace(b);
      return { ok: true };
    },
    'GET /clock': () => clock.describe(),
    'POST /clock': (b) => {
      clock.set(b);
      return clock.describe();
    },
    'GET /settings': () => world.settings,
    'POST /settings': (b) => {
      Object.assign(world.settings, b);
      return world.settings;
    },
    'POST /timer/start': (b) => {
      const ws = world.requireWorkspace(b.workspaceId, b.userId ?? DEMO_USER_ID);
      return { session: world.startTimer(ws, b.userId ?? DEMO_USER_ID, { source: 'web', ...b }) };
    },
    'POST /timer/stop': (b) => {
      const ws = world.requireWorkspace(b.workspaceId, b.userId ?? DEMO_USER_ID);
      return { session: world.stopTimer(ws, b.userId ?? DEMO_USER_ID, { reason: b.endReason ?? 'stopped', idleSeconds: b.idleSeconds }) };
    },
    'POST /availability': (b) => {
      if (!world.data.workspaces[b.workspaceId]) throw new ServiceError(404, 'WORKSPACE_NOT_FOUND', `no workspace ${b.workspaceId}`);
      const current = world.data.availability[b.workspaceId] ?? { holiday: null, away: [] };
      world.data.availability[b.workspaceId] = {
        holiday: b.holiday !== undefined ? b.holiday : current.holiday,
        away: b.away !== undefined ? b.away : current.away,
      };
      return world.data.availability[b.workspaceId];
    },
    'GET /ws': () => ({ connections: live.list() }),
    'POST /ws/send': (b) => ({ sent: live.send(target(b), b.frame) }),
    'POST /ws/close': (b) => ({ closed: live.close(target(b), b.code ?? 1000, b.reason ?? '') }),
  };

  async function onControlRequest(req, res, url, raw) {
    const sub = url.pathname.slice('/__control'.length) || '/';
    const method = req.method.toUpperCase();
    const decoded = decodeBody(raw, req.headers['content-type']);
    try {
      let handler = control[`${method} ${sub}`];
      const release = /^\/releases\/([^/]+)$/.exec(sub);
      if (!handler && release && (method === 'PUT' || method === 'DELETE')) {
        const name = decodeURIComponent(release[1]);
        handler = (b) => {
          if (method === 'DELETE') delete world.data.releases[name];
          else {
            const text = typeof b.body === 'string' ? b.body : JSON.stringify(b.body ?? null);
            world.data.releases[name] = { status: b.status ?? 200, contentType: b.contentType ?? 'application/json', body: text, base64: Boolean(b.base64) };
          }
          return { ok: true };
        };
      }
      if (!handler) return send(res, 404, { message: `no control route ${method} ${sub}`, error: 'NOT_FOUND' });
      const answer = await handler(body(decoded), queryObject(url.searchParams));
      keepWorld();
      send(res, 200, answer);
    } catch (error) {
      keepWorld();
      const status = error instanceof ServiceError ? error.status : 400;
      send(res, status, { message: error.message, error: error.code ?? 'BAD_CONTROL_REQUEST' });
    }
  }

  // ---- server ----

  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      const raw = await readBody(req);
      if (url.pathname === '/__control' || url.pathname.startsWith('/__control/')) await onControlRequest(req, res, url, raw);
      else await onServiceRequest(req, res, url, raw);
    } catch (error) {
      if (!res.headersSent && !res.destroyed) send(res, error.status ?? 500, { message: String(error.message ?? error), error: 'INTERNAL' });
    }
  });
  server.on('upgrade', onUpgrade);
  server.on('clientError', (_, socket) => socket.destroy());

  return {
    server,
    world,
    clock,
    reset,
    listen(port = 0, host = '127.0.0.1') {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
          server.off('error', reject);
          resolve(server.address().port);
        });
      });
    },
    close() {
      closing = true;
      for (const { timer, resolve } of pendingDelays) {
        clearTimeout(timer);
        resolve();
      }
      pendingDelays.clear();
      releaseHeld();
      log.releaseWaiters();
      live.closeAll();
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}
