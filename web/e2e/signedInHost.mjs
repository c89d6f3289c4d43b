// A signed-in stand-in host for the built page: api_request answers like the
// service (the seeded Acme Studio world). Pass { running } to have the host hold
// a running timer that the page adopts at start, { noticeAccepted: false } for a
// user who has not yet accepted the recording notice and { platform } for what
// the host says it runs on ("linux", as the native side answers, by default).
// Runs in the page before its scripts, as the host's bridge script does.
export function signedInHost(options = {}) {
  const user = { id: "usr_demo", email: "demo@tallomer.test", name: "Demo User", image: null };
  const d = new Date();
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  localStorage.setItem("hourlooms_local_owner", user.id);
  if (options.noticeAccepted !== false) localStorage.setItem(`tallomer.recording-notice.${user.id}`, "3");
  localStorage.setItem(`hourlooms_mood_${day}`, "good");
  localStorage.setItem("hourlooms_selection", JSON.stringify({ workspaceId: "ws_acme", projectId: "WEB", taskId: "WEB-14" }));
  localStorage.setItem("hourlooms_daily_ledger", JSON.stringify({ date: day, totalSec: 5400, sessions: 2 }));

  const sections = [
    { id: "sec_web14_design", name: "Design", done: false, position: 1, running: false, points: 3, mySeconds: 2700, checklist: { done: 2, total: 4 } },
    { id: "sec_web14_build", name: "Build", done: false, position: 2, running: false, points: 5, mySeconds: 0, checklist: { done: 0, total: 0 } },
    { id: "sec_web14_review", name: "Review", done: true, position: 3, running: false, points: 1, mySeconds: 1200, checklist: { done: 0, total: 0 } },
  ];
  let timer = null;
  const ok = (data, status = 200) => ({ status, body: JSON.stringify({ data }) });
  const refuse = (status, message, error) => ({ status, body: JSON.stringify({ message, error }) });
  const routes = {
    "GET /workspaces": () => ok([{ id: "ws_acme", name: "Acme Studio", slug: "acme-studio" }, { id: "ws_north", name: "North Lab", slug: "north" }]),
    "GET /workspaces/ws_acme/projects": () =>
      ok({ items: [
        { code: "WEB", name: "Website Relaunch", icon: "web", color: "blue", status: "active" },
        { code: "APP", name: "Mobile App", icon: "mobile", color: "violet", status: "active" },
      ], total: 2, page: 1, pageSize: 50 }),
    "GET /workspaces/ws_acme/projects/WEB/board": () =>
      ok({ projectCode: "WEB", columns: [
        { id: "todo", name: "To do", isDone: false, tasks: [
          { code: "WEB-12", title: "Landing page hero", icon: "design" },
          { code: "WEB-14", title: "Checkout flow", icon: "feature" },
        ] },
        { id: "doing", name: "In progress", isDone: false, tasks: [{ code: "WEB-21", title: "Fix broken footer links", icon: "bug" }] },
      ] }),
    "GET /workspaces/ws_acme/time/task-totals": () =>
      ok([{ taskCode: "WEB-14", seconds: 13_500, runningSeconds: 0 }, { taskCode: "WEB-12", seconds: 3725, runningSeconds: 0 }]),
    "GET /workspaces/ws_acme/time/summary": () => ok({ days: [{ day, seconds: 5400 }], totalSeconds: 5400 }),
    "GET /workspaces/ws_acme/availability/now": () => ok({ today: day, holiday: null, away: [] }),
    "GET /workspaces/ws_acme/time/timer/current": () => ok(timer),
    "GET /workspaces/ws_acme/projects/WEB/tasks/WEB-14/sections": () => ok({ taskCode: "WEB-14", sections }),
    "POST /workspaces/ws_acme/time/timer/start": (body) => {
      if (body.taskCode === "WEB-14" && !body.sectionId) return refuse(409, "Pick a section of WEB-14", "SECTION_REQUIRED");
      const section = sections.find((s) => s.id === body.sectionId);
      timer = { id: "sess_e2e_1", workspaceId: "ws_acme", userId: user.id, projectCode: body.projectCode, taskCode: body.taskCode,
        taskTitle: "Checkout flow", sectionId: section?.id ?? null, sectionName: section?.name ?? null,
        startedAt: new Date().toISOString(), source: body.source };
      return ok(timer, 201);
    },
    "POST /workspaces/ws_acme/time/timer/stop": () => {
      const ended = timer && { ...timer, endedAt: new Date().toISOString(), endReason: "stopped" };
      timer = null;
      return ok(ended);
    },
    "POST /workspaces/ws_acme/time/ws-ticket": () => refuse(503, "Live updates are resting", "UNAVAILABLE"),
  };

  const calls = [];
  const handlers = new Map();
  let next = 1;
  const replies = {
    auth_session: user,
    "plugin:app|version": "0.9.7",
    app_environment: { name: "dev", wsBase: "ws://127.0.0.1:1", updates: false },
    get_platform: options.platform ?? "linux",
    sync_running_timer: options.running
      ? { running: { ...options.running, observedAtMs: Date.now() }, holding: true, needsNotice: false }
      : { running: null, holding: false, needsNotice: false },
  };
  const ipc = {
    label: "main",
    invoke(cmd, args) {
      calls.push({ cmd, args: args && JSON.parse(JSON.stringify(args)), at: performance.now() });
      if (cmd === "plugin:event|listen") return Promise.resolve(next++);
      if (cmd === "plugin:event|emit") {
        ipc.deliver({ event: args.event, payload: args.payload });
        return Promise.resolve(null);
      }
      if (cmd === "api_request") {
        const route = routes[`${args.method} ${args.path.split("?")[0]}`];
        return Promise.resolve(route ? route(args.body ?? {}) : refuse(404, "Not found", "NOT_FOUND"));
      }
      return Promise.resolve(cmd in replies ? replies[cmd] : null);
    },
    async listen(event, handler) {
      const id = await ipc.invoke("plugin:event|listen", { event });
      handlers.set(id, { event, handler });
      return id;
    },
    unlisten(event, eventId) {
      handlers.delete(eventId);
      return ipc.invoke("plugin:event|unlisten", { event, eventId });
    },
    deliver(message) {
      for (const { event, handler } of handlers.values()) if (event === message.event) handler(message);
    },
  };
  Object.defineProperty(window, "__TALLOMER_IPC__", { value: Object.freeze(ipc), enumerable: false });
  Object.defineProperty(window, "__testCalls", { value: calls, enumerable: false });
}

/** A timer running on the service for an hour, as the stand-in host holds it. */
export function runningTimer(id) {
  return {
    id,
    workspaceId: "ws_acme",
    projectCode: "WEB",
    taskCode: "WEB-14",
    taskTitle: "Checkout flow",
    sectionId: null,
    sectionName: null,
    startedAt: new Date(Date.now() - 3_600_000).toISOString(),
    elapsed: 3600,
  };
}
