// REST routes of the fake Tallomer service, under "/api". Every route but the token
// exchange needs "Authorization: Bearer <token>" and answers 401 without a valid one.
//
// Replies are {"data": ...}; refusals are {"message": text for people, "error": CODE}.
// Shapes the app reads are fixed by the app; where it reads nothing, the plain form
// below was chosen:
//
//   POST /desktop/token {code, verifier}         200 {data:{token, user:{id,email,name,image}}}
//                                                400 INVALID_REQUEST | INVALID_GRANT | EXPIRED_GRANT
//                                                (a code is spent by its first attempt, right or wrong)
//   GET  /auth/get-session                       200 {user:{...}, session:{issuedAt}}
//   POST /auth/sign-out {}                       200 {success:true}; the token stops working
//   GET  /workspaces                             {data:[{id,name,slug}]}
//   GET  /workspaces/{ws}/projects ?status&page&memberId
//                                                {data:{items:[{code,name,icon,color,status}], total, page, pageSize}}
//   GET  /workspaces/{ws}/projects/{p}/board ?assigneeId
//                                                {data:{projectCode, columns:[{id,name,isDone,tasks:[{code,title,icon,assigneeIds}]}]}}
//   GET  /workspaces/{ws}/projects/{p}/tasks/{t}/sections
//                                                {data:{taskCode, sections:[{id,name,done,position,running,points,mySeconds,checklist:{done,total}}]}}
//   GET  /workspaces/{ws}/time/task-totals ?projectCode
//                                                {data:[{taskCode, seconds, runningSeconds}]} (the caller's own time;
//                                                runningSeconds is always present, 0 when nothing runs on the task)
//   GET  /workspaces/{ws}/time/timer/current     {data: null | timer}
//        timer = {id, workspaceId, userId, projectCode, taskCode, taskTitle, sectionId, sectionName, startedAt, source}
//   POST /workspaces/{ws}/time/timer/start {projectCode, taskCode, sectionId?, source?}
//                                                201 {data: timer}; a running timer of the same user and workspace
//                                                is ended first (endReason "replaced");
//                                                409 SECTION_REQUIRED (open sections, none given), 409 SECTION_DONE,
//                                                404 SECTION_NOT_FOUND | PROJECT_NOT_FOUND | TASK_NOT_FOUND
//   POST /workspaces/{ws}/time/timer/stop {idleSeconds?, reason?, notes?}
//                                                200 {data: null | timer + {endedAt, endReason, seconds}};
//                                                idleSeconds are cut off the end; endReason = reason or "stopped"
//   POST /workspaces/{ws}/time/timer/heartbeat {}
//                                                200 {data:{sessionId, at}}; 404 NO_RUNNING_TIMER
//   POST /workspaces/{ws}/time/sessions/{s}/entries {entries, sentAt}
//                                                200 {data:{accepted, duplicates}} (dedup by clientId);
//                                                404 SESSION_NOT_FOUND; 400 bad body; 422 INVALID_ENTRY {index}
//   POST /workspaces/{ws}/time/sessions/{s}/keep-idle {seconds, note}
//                                                200 {data:{keptSeconds, endedAt}} (at most 7200 s per session;
//                                                extends the ended session); 409 SESSION_RUNNING
//   POST /workspaces/{ws}/time/desktop/alive {}  200 {data:{workspaceId,userId,alive,lastAliveAt,closedAt}}
//   POST /workspaces/{ws}/time/desktop/closed {} same shape, alive false
//   PUT  /workspaces/{ws}/time/mood {mood, note?, date}
//                                                200 {data:{workspaceId,userId,date,mood,note,savedAt}}; 422 INVALID_MOOD
//   GET  /workspaces/{ws}/time/summary ?from&to  {data:{from, to, days:[{day, seconds}], totalSeconds}}
//                                                (UTC days; a running timer counts up to now; empty days left out)
//   GET  /workspaces/{ws}/availability/now       {data:{today, holiday?:{name}, away:[{userId,awayNow,kind,part,endTime}]}}
//   POST /workspaces/{ws}/time/ws-ticket {}      {data:{ticket, expiresAt}} (single use, 60 s)
//
// Unknown workspace: 404 WORKSPACE_NOT_FOUND; not a member: 403 NOT_A_MEMBER. Unknown path:
// 404 NOT_FOUND; known path, other method: 405 METHOD_NOT_ALLOWED. A body that is not
// JSON: 400 INVALID_JSON.
import { fail } from './errors.mjs';
import { matchPattern, splitPath } from './http.mjs';
import { timerView } from './world.mjs';

const ok = (data, status = 200) => ({ status, body: { data } });
const obj = (body) => (body && typeof body === 'object' && !Array.isArray(body) ? body : {});

function pageNumber(text) {
  if (text === undefined) return 1;
  const n = Number(text);
  if (!Number.isSafeInteger(n) || n < 1 || n > 10_000) throw fail(400, 'INVALID_REQUEST', '"page" must be a whole number from 1.');
  return n;
}

function single(query, key) {
  const value = query[key];
  return Array.isArray(value) ? value.at(-1) : value;
}

const routes = [
  ['POST', '/desktop/token', { open: true }, ({ world, body }) => ok(world.redeemCode(obj(body).code, obj(body).verifier))],

  ['GET', '/auth/get-session', {}, ({ user, tokenRecord }) => ({ status: 200, body: { user, session: { issuedAt: tokenRecord.issuedAt } } })],
  [
    'POST',
    '/auth/sign-out',
    {},
    ({ world, token }) => {
      world.revokeToken(token);
      return { status: 200, body: { success: true } };
    },
  ],

  ['GET', '/workspaces', {}, ({ world, user }) => ok(world.workspacesOf(user.id))],
  [
    'GET',
    '/workspaces/:ws/projects',
    { ws: true },
    ({ world, ws, query }) =>
      ok(world.projectsPage(ws, { status: single(query, 'status'), page: pageNumber(single(query, 'page')), memberId: single(query, 'memberId') })),
  ],
  ['GET', '/workspaces/:ws/projects/:project/board', { ws: true }, ({ world, ws, params, query }) => ok(world.board(ws, params.project, single(query, 'assigneeId')))],
  [
    'GET',
    '/workspaces/:ws/projects/:project/tasks/:task/sections',
    { ws: true },
    ({ world, ws, params, user }) => ok(world.sections(ws, params.project, params.task, user.id)),
  ],
  [
    'GET',
    '/workspaces/:ws/time/task-totals',
    { ws: true },
    ({ world, ws, query, user }) => {
      const projectCode = single(query, 'projectCode');
      if (!projectCode) throw fail(400, 'INVALID_REQUEST', '"projectCode" is required.');
      return ok(world.taskTotals(ws, projectCode, user.id));
    },
  ],
  ['GET', '/workspaces/:ws/time/timer/current', { ws: true }, ({ world, ws, user }) => ok(timerView(world.currentSession(ws.id, user.id)))],
  [
    'POST',
    '/workspaces/:ws/time/timer/start',
    { ws: true },
    ({ world, ws, user, body }) => {
      const { projectCode, taskCode, sectionId, source } = obj(body);
      return ok(timerView(world.startTimer(ws, user.id, { projectCode, taskCode, sectionId, source })), 201);
    },
  ],
  [
    'POST',
    '/workspaces/:ws/time/timer/stop',
    { ws: true },
    ({ world, ws, user, body }) => {
      const { idleSeconds, reason, notes } = obj(body);
      if (idleSeconds !== undefined && (!Number.isSafeInteger(idleSeconds) || idleSeconds < 0)) {
        throw fail(422, 'INVALID_REQUEST', '"idleSeconds" must be a whole number of seconds.');
      }
      if (reason !== undefined && typeof reason !== 'string') throw fail(422, 'INVALID_REQUEST', '"reason" must be text.');
      if (notes !== undefined && typeof notes !== 'string') throw fail(422, 'INVALID_REQUEST', '"notes" must be text.');
      if (typeof notes === 'string' && notes.length > 2000) throw fail(422, 'INVALID_REQUEST', 'Notes are limited to 2000 characters.');
      return ok(timerView(world.stopTimer(ws, user.id, { idleSeconds, reason, notes })));
    },
  ],
  ['POST', '/workspaces/:ws/time/timer/heartbeat', { ws: true }, ({ world, ws, user }) => ok(world.heartbeat(ws, user.id))],
  ['POST', '/workspaces/:ws/time/sessions/:session/entries', { ws: true }, ({ world, ws, user, params, body }) => ok(world.addEntries(ws, params.session, user.id, body))],
  [
    'POST',
    '/workspaces/:ws/time/sessions/:session/keep-idle',
    { ws: true },
    ({ world, ws, user, params, body }) => ok(world.keepIdle(ws, params.session, user.id, obj(body))),
  ],
  ['POST', '/workspaces/:ws/time/desktop/alive', { ws: true }, ({ world, ws, user }) => ok(world.desktop(ws, user.id, 'alive'))],
  ['POST', '/workspaces/:ws/time/desktop/closed', { ws: true }, ({ world, ws, user }) => ok(world.desktop(ws, user.id, 'closed'))],
  ['PUT', '/workspaces/:ws/time/mood', { ws: true }, ({ world, ws, user, body }) => ok(world.setMood(ws, user.id, obj(body)))],
  [
    'GET',
    '/workspaces/:ws/time/summary',
    { ws: true },
    ({ world, ws, user, query }) => ok(world.summary(ws, user.id, single(query, 'from'), single(query, 'to'))),
  ],
  ['GET', '/workspaces/:ws/availability/now', { ws: true }, ({ world, ws }) => ok(world.availability(ws))],
  ['POST', '/workspaces/:ws/time/ws-ticket', { ws: true }, ({ world, ws, user }) => ok(world.issueTicket(ws, user.id))],
];

export const apiRoutes = routes.map(([method, pattern, options]) => `${method} /api${pattern}${options.open ? ' (no token)' : ''}`);

function bearer(headers) {
  const value = headers.authorization;
  if (typeof value !== 'string') return null;
  const match = /^Bearer\s+(\S+)\s*$/i.exec(value);
  return match ? match[1] : null;
}

// Answers {status, body} for a request under "/api"; `path` is what follows "/api".
export function handleApi({ world, method, path, query, headers, body, bodyIsJson, bodyText }) {
  let segments;
  try {
    segments = splitPath(path);
  } catch {
    return { status: 400, body: { message: 'The address is not well encoded.', error: 'BAD_PATH' } };
  }
  let pathKnown = false;
  for (const [routeMethod, pattern, options, handler] of routes) {
    const params = matchPattern(pattern, segments);
    if (!params) continue;
    pathKnown = true;
    if (routeMethod !== method) continue;
    try {
      const ctx = { world, method, query, headers, body, params };
      if (!options.open) {
        const token = bearer(headers);
        const user = world.userByToken(token);
        if (!user) throw fail(401, 'UNAUTHORIZED', 'Sign in to continue.');
        Object.assign(ctx, { token, user, tokenRecord: world.data.tokens[token] });
      }
      if (bodyText && !bodyIsJson) throw fail(400, 'INVALID_JSON', 'The request body is not JSON.');
      if (options.ws) ctx.ws = world.requireWorkspace(params.ws, ctx.user.id);
      return handler(ctx);
    } catch (error) {
      if (typeof error?.toBody === 'function') return { status: error.status, body: error.toBody() };
      throw error;
    }
  }
  if (pathKnown) return { status: 405, body: { message: `${method} is not allowed here.`, error: 'METHOD_NOT_ALLOWED' } };
  return { status: 404, body: { message: 'Not found.', error: 'NOT_FOUND' } };
}
