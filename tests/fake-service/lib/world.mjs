// The fake service's in-memory world and the rules it answers by. Everything here is
// plain JSON-able data (timestamps as RFC 3339 text) so the control interface can
// dump it and load it back whole.
import { createHash, randomBytes } from 'node:crypto';
import { fail } from './errors.mjs';
import { DEMO_USER_ID, seedWorld } from './seed.mjs';

const DAY_MS = 86_400_000;
const MOODS = new Set(['stressed', 'low', 'okay', 'good', 'great']);
const ENTRY_KINDS = new Set(['browser', 'file', 'app']);
const CALLBACK_SAFE = /^[A-Za-z0-9_-]{1,200}$/;
// RFC 7636: 43 to 128 unreserved characters.
const VERIFIER = /^[A-Za-z0-9._~-]{43,128}$/;
const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;
const DAY_TEXT = /^\d{4}-\d{2}-\d{2}$/;

const randomId = (prefix, bytes = 8) => `${prefix}${randomBytes(bytes).toString('hex')}`;
const isDayText = (text) => typeof text === 'string' && DAY_TEXT.test(text) && !Number.isNaN(Date.parse(`${text}T00:00:00Z`));

export function s256(verifier) {
  return createHash('sha256').update(verifier, 'ascii').digest('base64url');
}

export function isValidChallenge(text) {
  return typeof text === 'string' && CHALLENGE.test(text);
}

export function isCallbackSafe(text) {
  return typeof text === 'string' && CALLBACK_SAFE.test(text);
}

export function timerView(session) {
  if (!session) return null;
  const view = {
    id: session.id,
    workspaceId: session.workspaceId,
    userId: session.userId,
    projectCode: session.projectCode,
    taskCode: session.taskCode,
    taskTitle: session.taskTitle,
    sectionId: session.sectionId,
    sectionName: session.sectionName,
    startedAt: session.startedAt,
    source: session.source,
  };
  if (session.endedAt) {
    view.endedAt = session.endedAt;
    view.endReason = session.endReason;
    view.seconds = Math.max(0, Math.floor((Date.parse(session.endedAt) - Date.parse(session.startedAt)) / 1000));
  }
  return view;
}

export class World {
  #clock;
  #listeners = new Set();

  constructor(clock) {
    this.#clock = clock;
    this.data = seedWorld(clock.now());
  }

  reset() {
    this.data = seedWorld(this.#clock.now());
  }

  replace(data) {
    for (const key of ['users', 'workspaces', 'sessions', 'settings']) {
      if (data?.[key] === undefined) throw new TypeError(`state lacks "${key}"`);
    }
    const fresh = seedWorld(this.#clock.now());
    this.data = { ...fresh, ...data, settings: { ...fresh.settings, ...data.settings } };
  }

  // Timer events for the live socket: (type, workspaceId, payload).
  onEvent(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #emit(type, workspaceId, payload) {
    for (const listener of this.#listeners) listener(type, workspaceId, payload);
  }

  get settings() {
    return this.data.settings;
  }

  // ---- accounts and tokens ----

  user(userId) {
    return this.data.users[userId] ?? null;
  }

  userByToken(token) {
    const record = token ? this.data.tokens[token] : undefined;
    return record ? this.user(record.userId) : null;
  }

  issueToken(userId = DEMO_USER_ID) {
    const user = this.user(userId);
    if (!user) throw fail(404, 'USER_NOT_FOUND', `No user ${userId}.`);
    const token = `tlm_${randomBytes(24).toString('base64url')}`;
    this.data.tokens[token] = { userId, issuedAt: this.#clock.nowIso() };
    return { token, user: { ...user } };
  }

  revokeToken(token) {
    delete this.data.tokens[token];
  }

  // A newcomer who signs in with an unknown address gets an account, joins every
  // workspace and shares the open tasks of the projects open to all its members, so
  // the app has something to time straight away.
  findOrCreateUserByEmail(email) {
    const wanted = email.trim().toLowerCase();
    const found = Object.values(this.data.users).find((u) => u.email.toLowerCase() === wanted);
    if (found) return found;
    const local = wanted.split('@')[0] || 'newcomer';
    const name = local
      .split(/[._-]+/)
      .filter(Boolean)
      .map((part) => part[0].toUpperCase() + part.slice(1))
      .join(' ');
    const user = { id: randomId('usr_', 5), email: wanted, name: name || 'Newcomer', image: null };
    this.data.users[user.id] = user;
    for (const ws of Object.values(this.data.workspaces)) {
      ws.memberIds.push(user.id);
      for (const project of ws.projects) {
        if (project.memberIds !== null) continue;
        for (const column of project.columns) if (!column.isDone) for (const t of column.tasks) t.assigneeIds.push(user.id);
      }
    }
    return user;
  }

  // ---- browser sign-in (PKCE S256) ----

  issueCode({ userId, challenge }) {
    if (!this.user(userId)) throw fail(404, 'USER_NOT_FOUND', `No user ${userId}.`);
    if (!isValidChallenge(challenge)) throw fail(400, 'INVALID_CHALLENGE', 'The sign-in link is broken: its challenge is not an S256 challenge.');
    const code = randomBytes(24).toString('base64url');
    this.data.codes[code] = {
      userId,
      challenge,
      expiresAt: new Date(this.#clock.now() + this.settings.codeTtlMs).toISOString(),
    };
    return code;
  }

  redeemCode(code, verifier) {
    if (typeof code !== 'string' || typeof verifier !== 'string' || !code || !verifier) {
      throw fail(400, 'INVALID_REQUEST', 'The sign-in request needs a code and a verifier.');
    }
    const record = this.data.codes[code];
    // A code is spent by the first attempt, right or wrong, so a guessed verifier
    // cannot be retried against it.
    delete this.data.codes[code];
    if (!record) throw fail(400, 'INVALID_GRANT', 'That sign-in has already been used or never existed. Start again from the app.');
    if (Date.parse(record.expiresAt) <= this.#clock.now()) throw fail(400, 'EXPIRED_GRANT', 'That sign-in expired. Start again from the app.');
    if (!VERIFIER.test(verifier) || s256(verifier) !== record.challenge) {
      throw fail(400, 'INVALID_GRANT', 'That sign-in could not be verified. Start again from the app.');
    }
    return this.issueToken(record.userId);
  }

  // ---- workspaces, projects, boards ----

  workspacesOf(userId) {
    return Object.values(this.data.workspaces)
      .filter((ws) => ws.memberIds.includes(userId))
      .map((ws) => ({ id: ws.id, name: ws.name, slug: ws.slug }));
  }

  requireWorkspace(workspaceId, userId) {
    const ws = this.data.workspaces[workspaceId];
    if (!ws) throw fail(404, 'WORKSPACE_NOT_FOUND', 'That workspace does not exist.');
    if (!ws.memberIds.includes(userId)) throw fail(403, 'NOT_A_MEMBER', 'You are not a member of this workspace.');
    return ws;
  }

  requireProject(ws, code) {
    const project = ws.projects.find((p) => p.code === code);
    if (!project) throw fail(404, 'PROJECT_NOT_FOUND', `There is no project ${code} in this workspace.`);
    return project;
  }

  requireTask(project, code) {
    for (const column of project.columns) {
      const found = column.tasks.find((t) => t.code === code);
      if (found) return found;
    }
    throw fail(404, 'TASK_NOT_FOUND', `There is no task ${code} in ${project.code}.`);
  }

  projectsPage(ws, { status, page, memberId }) {
    const pageSize = this.settings.projectPageSize;
    const matching = ws.projects.filter(
      (p) => (!status || p.status === status) && (!memberId || p.memberIds === null || p.memberIds.includes(memberId)),
    );
    const start = (page - 1) * pageSize;
    const items = matching.slice(start, start + pageSize).map(({ code, name, icon, color, status: s }) => ({ code, name, icon, color, status: s }));
    return { items, total: matching.length, page, pageSize };
  }

  board(ws, projectCode, assigneeId) {
    const project = this.requireProject(ws, projectCode);
    return {
      projectCode: project.code,
      columns: project.columns.map((column) => ({
        id: column.id,
        name: column.name,
        isDone: column.isDone,
        tasks: column.tasks
          .filter((t) => !assigneeId || t.assigneeIds.length === 0 || t.assigneeIds.includes(assigneeId))
          .map((t) => ({ code: t.code, title: t.title, icon: t.icon, assigneeIds: [...t.assigneeIds] })),
      })),
    };
  }

  #sessionSeconds(session) {
    const end = session.endedAt ? Date.parse(session.endedAt) : this.#clock.now();
    return Math.max(0, Math.floor((end - Date.parse(session.startedAt)) / 1000));
  }

  sections(ws, projectCode, taskCode, userId) {
    const project = this.requireProject(ws, projectCode);
    const task = this.requireTask(project, taskCode);
    const sessions = this.data.sessions.filter((s) => s.workspaceId === ws.id && s.projectCode === project.code && s.taskCode === task.code);
    return {
      taskCode: task.code,
      sections: task.sections.map((sec) => ({
        id: sec.id,
        name: sec.name,
        done: sec.done,
        position: sec.position,
        running: sessions.some((s) => !s.endedAt && s.sectionId === sec.id),
        points: sec.points,
        mySeconds: sessions.filter((s) => s.userId === userId && s.sectionId === sec.id).reduce((sum, s) => sum + this.#sessionSeconds(s), 0),
        checklist: { ...sec.checklist },
      })),
    };
  }

  // Per task of the project: the user's logged seconds, running time included, and
  // how much of that is the running timer (0 when none runs on the task).
  taskTotals(ws, projectCode, userId) {
    const project = this.requireProject(ws, projectCode);
    const totals = new Map();
    for (const column of project.columns) for (const t of column.tasks) totals.set(t.code, { taskCode: t.code, seconds: 0, runningSeconds: 0 });
    for (const s of this.data.sessions) {
      if (s.workspaceId !== ws.id || s.projectCode !== project.code || s.userId !== userId) continue;
      const row = totals.get(s.taskCode);
      if (!row) continue;
      const seconds = this.#sessionSeconds(s);
      row.seconds += seconds;
      if (!s.endedAt) row.runningSeconds += seconds;
    }
    return [...totals.values()];
  }

  // ---- timers ----

  currentSession(workspaceId, userId) {
    return this.data.sessions.find((s) => s.workspaceId === workspaceId && s.userId === userId && !s.endedAt) ?? null;
  }

  startTimer(ws, userId, { projectCode, taskCode, sectionId, source, startedAt }) {
    if (typeof projectCode !== 'string' || typeof taskCode !== 'string') {
      throw fail(422, 'INVALID_REQUEST', 'A timer needs a projectCode and a taskCode.');
    }
    const project = this.requireProject(ws, projectCode);
    const task = this.requireTask(project, taskCode);
    let section = null;
    if (sectionId !== undefined && sectionId !== null) {
      section = task.sections.find((s) => s.id === sectionId);
      if (!section) throw fail(404, 'SECTION_NOT_FOUND', 'That section is no longer part of the task.');
      if (section.done) throw fail(409, 'SECTION_DONE', `${section.name} is already done. Pick another section.`);
    } else if (task.sections.some((s) => !s.done)) {
      throw fail(409, 'SECTION_REQUIRED', `${task.code} is divided into sections. Pick one to start.`);
    }
    const startAt = startedAt ?? this.#clock.nowIso();
    if (Number.isNaN(Date.parse(startAt))) throw fail(422, 'INVALID_REQUEST', 'startedAt is not a date-time.');

    // One timer per user and workspace: a new start ends the one before it.
    const previous = this.currentSession(ws.id, userId);
    if (previous) this.#end(previous, { reason: 'replaced' });

    const session = {
      id: randomId('ses_'),
      workspaceId: ws.id,
      userId,
      projectCode: project.code,
      taskCode: task.code,
      taskTitle: task.title,
      sectionId: section?.id ?? null,
      sectionName: section?.name ?? null,
      startedAt: new Date(Date.parse(startAt)).toISOString(),
      endedAt: null,
      endReason: null,
      source: typeof source === 'string' ? source : 'web',
      notes: null,
      idleSeconds: 0,
      keptSeconds: 0,
      lastHeartbeatAt: null,
      entries: [],
    };
    this.data.sessions.push(session);
    this.#emit('timer.started', ws.id, { session: timerView(session) });
    return session;
  }

  // Ends the user's running timer in the workspace; null when none runs. Idle time
  // reported by the desktop app is cut off the end of the session.
  stopTimer(ws, userId, { reason, idleSeconds, notes } = {}) {
    const session = this.currentSession(ws.id, userId);
    if (!session) return null;
    this.#end(session, { reason: typeof reason === 'string' && reason ? reason : 'stopped', idleSeconds, notes });
    return session;
  }

  #end(session, { reason, idleSeconds, notes }) {
    const now = this.#clock.now();
    const idle = Number.isSafeInteger(idleSeconds) && idleSeconds > 0 ? idleSeconds : 0;
    const end = Math.max(Date.parse(session.startedAt), now - idle * 1000);
    session.endedAt = new Date(end).toISOString();
    session.endReason = reason;
    session.idleSeconds = idle;
    if (typeof notes === 'string' && notes.trim()) session.notes = notes.trim();
    // The reason rides both in the session and beside it, so a reader of either finds it.
    this.#emit('timer.stopped', session.workspaceId, { session: timerView(session), endReason: reason });
  }

  heartbeat(ws, userId) {
    const session = this.currentSession(ws.id, userId);
    if (!session) throw fail(404, 'NO_RUNNING_TIMER', 'No timer is running in this workspace.');
    session.lastHeartbeatAt = this.#clock.nowIso();
    return { sessionId: session.id, at: session.lastHeartbeatAt };
  }

  #requireOwnSession(ws, sessionId, userId) {
    const session = this.data.sessions.find((s) => s.id === sessionId && s.workspaceId === ws.id && s.userId === userId);
    if (!session) throw fail(404, 'SESSION_NOT_FOUND', 'That timer session does not exist.');
    return session;
  }

  // The client ids of a session's entries, kept beside its list so a large upload is not
  // quadratic; rebuilt when the list was replaced or changed by other means.
  #clientIds = new WeakMap();

  #clientIdsOf(session) {
    let known = this.#clientIds.get(session.entries);
    if (!known || known.count !== session.entries.length) {
      known = { ids: new Set(session.entries.map((e) => e.clientId)), count: session.entries.length };
      this.#clientIds.set(session.entries, known);
    }
    const { ids } = known;
    return {
      has: (id) => ids.has(id),
      add: (id) => {
        ids.add(id);
        known.count = session.entries.length;
      },
    };
  }

  addEntries(ws, sessionId, userId, body) {
    const session = this.#requireOwnSession(ws, sessionId, userId);
    if (!body || !Array.isArray(body.entries)) throw fail(400, 'INVALID_REQUEST', 'The body needs an "entries" array.');
    if (typeof body.sentAt !== 'string' || Number.isNaN(Date.parse(body.sentAt))) throw fail(400, 'INVALID_REQUEST', '"sentAt" must be a date-time.');
    body.entries.forEach((entry, index) => {
      const problem = entryProblem(entry);
      if (problem) throw fail(422, 'INVALID_ENTRY', `Entry ${index}: ${problem}`, { index });
    });
    let accepted = 0;
    let duplicates = 0;
    const seen = this.#clientIdsOf(session);
    for (const entry of body.entries) {
      if (seen.has(entry.clientId)) {
        duplicates += 1;
        continue;
      }
      session.entries.push({ ...entry, receivedAt: this.#clock.nowIso() });
      seen.add(entry.clientId);
      accepted += 1;
    }
    return { accepted, duplicates };
  }

  keepIdle(ws, sessionId, userId, { seconds, note }) {
    const session = this.#requireOwnSession(ws, sessionId, userId);
    if (!Number.isSafeInteger(seconds) || seconds <= 0) throw fail(422, 'INVALID_REQUEST', '"seconds" must be a positive whole number.');
    if (!session.endedAt) throw fail(409, 'SESSION_RUNNING', 'The timer is still running.');
    const room = Math.max(0, this.settings.maxKeepIdleSeconds - (session.keptSeconds ?? 0));
    const kept = Math.min(seconds, room);
    session.keptSeconds = (session.keptSeconds ?? 0) + kept;
    session.endedAt = new Date(Date.parse(session.endedAt) + kept * 1000).toISOString();
    if (typeof note === 'string' && note.trim()) session.keptNote = note.trim();
    return { keptSeconds: kept, endedAt: session.endedAt };
  }

  // ---- presence, mood, availability, summary ----

  desktop(ws, userId, state) {
    const key = `${ws.id}:${userId}`;
    const now = this.#clock.nowIso();
    const record = this.data.presence[key] ?? { workspaceId: ws.id, userId, alive: false, lastAliveAt: null, closedAt: null };
    record.alive = state === 'alive';
    if (record.alive) record.lastAliveAt = now;
    else record.closedAt = now;
    this.data.presence[key] = record;
    return { ...record };
  }

  setMood(ws, userId, { mood, note, date }) {
    if (!MOODS.has(mood)) throw fail(422, 'INVALID_MOOD', 'Pick one of stressed, low, okay, good or great.');
    if (!isDayText(date)) throw fail(422, 'INVALID_REQUEST', '"date" must be YYYY-MM-DD.');
    if (note !== undefined && typeof note !== 'string') throw fail(422, 'INVALID_REQUEST', '"note" must be text.');
    const record = { workspaceId: ws.id, userId, date, mood, note: note ?? null, savedAt: this.#clock.nowIso() };
    this.data.moods[`${ws.id}:${userId}:${date}`] = record;
    return record;
  }

  availability(ws) {
    const set = this.data.availability[ws.id] ?? { holiday: null, away: [] };
    const reply = { today: this.#clock.today(), away: set.away.map((a) => ({ ...a })) };
    if (set.holiday) reply.holiday = { ...set.holiday };
    return reply;
  }

  // Seconds per service (UTC) day from `from` to `to`, both included; a running
  // timer counts up to now.
  summary(ws, userId, from, to) {
    if (!isDayText(from) || !isDayText(to)) throw fail(400, 'INVALID_REQUEST', '"from" and "to" must be YYYY-MM-DD.');
    const first = Date.parse(`${from}T00:00:00Z`);
    const last = Date.parse(`${to}T00:00:00Z`);
    if (last < first) throw fail(400, 'INVALID_REQUEST', '"to" lies before "from".');
    if ((last - first) / DAY_MS > 366) throw fail(400, 'INVALID_REQUEST', 'Ask for at most a year.');
    const perDay = new Map();
    for (const s of this.data.sessions) {
      if (s.workspaceId !== ws.id || s.userId !== userId) continue;
      let start = Date.parse(s.startedAt);
      const end = s.endedAt ? Date.parse(s.endedAt) : this.#clock.now();
      while (start < end) {
        const dayStart = start - (((start % DAY_MS) + DAY_MS) % DAY_MS);
        const sliceEnd = Math.min(end, dayStart + DAY_MS);
        if (dayStart >= first && dayStart <= last) {
          perDay.set(dayStart, (perDay.get(dayStart) ?? 0) + (sliceEnd - start) / 1000);
        }
        start = sliceEnd;
      }
    }
    const days = [...perDay.entries()]
      .sort(([a], [b]) => a - b)
      .map(([day, seconds]) => ({ day: new Date(day).toISOString().slice(0, 10), seconds: Math.floor(seconds) }))
      .filter((d) => d.seconds > 0);
    return { from, to, days, totalSeconds: days.reduce((sum, d) => sum + d.seconds, 0) };
  }

  // ---- live socket tickets ----

  issueTicket(ws, userId) {
    const ticket = randomBytes(24).toString('base64url');
    const expiresAt = new Date(this.#clock.now() + this.settings.ticketTtlMs).toISOString();
    this.data.tickets[ticket] = { workspaceId: ws.id, userId, expiresAt };
    return { ticket, expiresAt };
  }

  // One use per ticket; answers {workspaceId, userId} or null.
  takeTicket(ticket) {
    const record = ticket ? this.data.tickets[ticket] : undefined;
    if (!record) return null;
    delete this.data.tickets[ticket];
    if (Date.parse(record.expiresAt) <= this.#clock.now()) return null;
    if (!this.data.workspaces[record.workspaceId]?.memberIds.includes(record.userId)) return null;
    return { workspaceId: record.workspaceId, userId: record.userId };
  }
}

function entryProblem(entry) {
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return 'not an object';
  if (typeof entry.clientId !== 'string' || !entry.clientId) return '"clientId" must be text';
  if (!ENTRY_KINDS.has(entry.kind)) return '"kind" must be browser, file or app';
  if (typeof entry.app !== 'string' || !entry.app.trim()) return '"app" must be text';
  if (typeof entry.title !== 'string') return '"title" must be text';
  if (entry.detail !== null && typeof entry.detail !== 'string') return '"detail" must be text or null';
  for (const key of ['startedAt', 'endedAt']) {
    if (typeof entry[key] !== 'string' || Number.isNaN(Date.parse(entry[key]))) return `"${key}" must be a date-time`;
  }
  if (!Number.isSafeInteger(entry.seconds) || entry.seconds <= 0) return '"seconds" must be a positive whole number';
  if (typeof entry.isIdle !== 'boolean') return '"isIdle" must be true or false';
  return null;
}
