import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import {
  fetchAvailability,
  fetchDaySummary,
  fetchProjects,
  fetchProjectTimer,
  fetchSections,
  fetchSocketTicket,
  fetchTasks,
  keepIdleTime,
  saveMood,
  startServerTimer,
  stopServerTimer,
} from "./endpoints";
import { segment } from "./paths";
import { setServiceUserProvider } from "./serviceUser";

let bridge: FakeBridge;
const ok = (data: unknown) => ({ status: 200, body: JSON.stringify({ data }) });
const paths = () => bridge.calls("api_request").map((c) => c.args?.path);

beforeEach(() => {
  bridge = installFakeBridge();
  bridge.reply("api_request", ok(null));
  setServiceUserProvider(() => undefined);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("identifiers in paths", () => {
  it.each(["plain", "a/b", "../../auth/sign-out", "x?y=1#z", "%2F", "sp ace", "ü"])(
    "%j stays one path segment",
    (id) => {
      const encoded = segment(id);
      expect(encoded).not.toMatch(/[/?#]/);
      expect(decodeURIComponent(encoded)).toBe(id);
    },
  );

  const ws = "w/../x";
  const project = "P?1";
  const task = "T#2";
  const session = "../s";
  const W = "w%2F..%2Fx";
  it.each([
    ["sections", () => fetchSections(ws, project, task), `/workspaces/${W}/projects/P%3F1/tasks/T%232/sections`],
    ["current timer", () => fetchProjectTimer(ws, project), `/workspaces/${W}/time/timer/current`],
    ["start", () => startServerTimer(ws, project, { taskId: task }), `/workspaces/${W}/time/timer/start`],
    ["stop", () => stopServerTimer(ws, project, ""), `/workspaces/${W}/time/timer/stop`],
    ["keep idle", () => keepIdleTime(ws, session, 60, "n"), `/workspaces/${W}/time/sessions/..%2Fs/keep-idle`],
    ["availability", () => fetchAvailability(ws), `/workspaces/${W}/availability/now`],
    ["mood", () => saveMood(ws, "good", "", "2024-05-01"), `/workspaces/${W}/time/mood`],
    ["summary", () => fetchDaySummary(ws, "2024-05-01", "2024-05-07"), `/workspaces/${W}/time/summary?from=2024-05-01&to=2024-05-07`],
    ["ticket", () => fetchSocketTicket(ws), `/workspaces/${W}/time/ws-ticket`],
    ["projects", () => fetchProjects(ws), `/workspaces/${W}/projects?status=active&page=1`],
  ])("%s encodes every identifier", async (_name, call, expected) => {
    await call();
    expect(paths()[0]).toBe(expected);
  });

  it("encodes the project in the board path and the totals query", async () => {
    await fetchTasks("w", "P/1");
    expect(paths()).toEqual(["/workspaces/w/projects/P%2F1/board", "/workspaces/w/time/task-totals?projectCode=P%2F1"]);
  });
});

describe("fetchProjects", () => {
  const item = (n: number) => ({ code: `P${n}`, name: `Project ${n}`, icon: "box", color: n % 2 ? "teal" : "mauve" });

  it.each([
    ["total 0", { items: [item(1)], total: 0 }, 1],
    ["no total", { items: [item(1)] }, 1],
    ["empty page", { items: [], total: 50 }, 1],
  ])("stops after the first page with %s", async (_name, page, calls) => {
    bridge.reply("api_request", ok(page));
    await fetchProjects("w");
    expect(bridge.calls("api_request")).toHaveLength(calls);
  });

  it("asks page after page until the total, with the member filter, and maps colours", async () => {
    setServiceUserProvider(() => "u 1");
    bridge.replySequence("api_request", ok({ items: [item(1), item(2)], total: 3 }), ok({ items: [item(3)], total: 3 }));
    const projects = await fetchProjects("w");
    expect(paths()).toEqual([
      "/workspaces/w/projects?status=active&page=1&memberId=u+1",
      "/workspaces/w/projects?status=active&page=2&memberId=u+1",
    ]);
    expect(projects.map((p) => [p.id, p.color])).toEqual([
      ["P1", "#14b8a6"],
      ["P2", "#6b7280"],
      ["P3", "#14b8a6"],
    ]);
  });

  it("asks 20 pages at most", async () => {
    bridge.reply("api_request", ok({ items: [item(1)], total: 1000 }));
    const projects = await fetchProjects("w");
    expect(bridge.calls("api_request")).toHaveLength(20);
    expect(projects).toHaveLength(20);
  });
});

describe("fetchTasks", () => {
  const board = {
    columns: [
      { isDone: false, tasks: [{ code: "A-1", title: "One", icon: "bug" }, { code: "A-2", title: "Two" }] },
      { isDone: true, tasks: [{ code: "A-3", title: "Done" }] },
      { isDone: false, tasks: [{ code: "A-4", title: "Four" }] },
    ],
  };

  it("subtracts running time when every total carries it, and marks 0", async () => {
    bridge.replySequence(
      "api_request",
      ok(board),
      ok([
        { taskCode: "A-1", seconds: 100, runningSeconds: 30 },
        { taskCode: "A-2", seconds: 10, runningSeconds: 50 },
      ]),
    );
    const tasks = await fetchTasks("w", "A", () => 5000);
    expect(tasks.map((t) => [t.id, t.totalTimeSpent, t.totalsAt])).toEqual([
      ["A-1", 70, 0],
      ["A-2", 0, 0],
      ["A-4", 0, 0],
    ]);
  });

  it("takes totals as given and marks the request time when one lacks running time", async () => {
    bridge.replySequence("api_request", ok(board), ok([{ taskCode: "A-1", seconds: 100, runningSeconds: 30 }, { taskCode: "A-2", seconds: 10 }]));
    const tasks = await fetchTasks("w", "A", () => 5000);
    expect(tasks.map((t) => [t.id, t.totalTimeSpent, t.totalsAt])).toEqual([
      ["A-1", 100, 5000],
      ["A-2", 10, 5000],
      ["A-4", 0, 5000],
    ]);
  });

  it("returns the tasks without totals when the totals fail", async () => {
    bridge.replySequence("api_request", ok(board), { status: 500, body: "" });
    const tasks = await fetchTasks("w", "A");
    expect(tasks.map((t) => t.id)).toEqual(["A-1", "A-2", "A-4"]);
    expect(tasks.every((t) => !("totalTimeSpent" in t) && !("totalsAt" in t))).toBe(true);
  });

  it("fails when the board fails", async () => {
    bridge.reply("api_request", { status: 403, body: '{"message":"No access"}' });
    await expect(fetchTasks("w", "A")).rejects.toMatchObject({ statusCode: 403, message: "No access" });
  });
});

describe("timer bodies", () => {
  it.each([
    [undefined, {}],
    ["", {}],
    ["   ", {}],
    [" done ", { notes: "done" }],
    ["x".repeat(2500), { notes: "x".repeat(2000) }],
    ["a".repeat(1999) + "😀", { notes: "a".repeat(1999) }],
    ["😀".repeat(1500), { notes: "😀".repeat(1000) }],
    ["b" + "😀".repeat(1500), { notes: "b" + "😀".repeat(999) }],
  ])("a stop note %j sends %j", async (note, body) => {
    await stopServerTimer("w", "p", note);
    const sent = bridge.calls("api_request")[0].args;
    expect(sent).toMatchObject({ method: "POST", body });
    // Well-formed text only: encodeURIComponent throws on half a surrogate pair.
    expect(() => encodeURIComponent(JSON.stringify(sent))).not.toThrow();
  });

  it("starts with the section only when one is given", async () => {
    bridge.reply("api_request", ok({ id: "t1", sectionId: "s1" }));
    const started = await startServerTimer("w", "P", { taskId: "T", sectionId: "s1" });
    await startServerTimer("w", "P", { taskId: "T" });
    expect(bridge.calls("api_request").map((c) => c.args?.body)).toEqual([
      { projectCode: "P", taskCode: "T", sectionId: "s1", source: "desktop" },
      { projectCode: "P", taskCode: "T", source: "desktop" },
    ]);
    expect(started).toEqual({ id: "t1", section: { id: "s1", name: "Section" } });
  });

  it.each([
    [null, "P", null],
    [{ id: "t", projectCode: "Q", taskCode: "T", startedAt: "2024-01-01T00:00:00Z" }, "P", null],
    [
      { id: "t", projectCode: "P", taskCode: "T", startedAt: "2024-01-01T00:00:00Z", sectionId: "s" },
      "P",
      { id: "t", taskId: "T", section: { id: "s", name: "Section" }, elapsedSeconds: 90 },
    ],
    [
      { id: "t", projectCode: "P", taskCode: "T", startedAt: "2024-01-01T00:05:00Z" },
      "P",
      { id: "t", taskId: "T", section: null, elapsedSeconds: 0 },
    ],
    [{ id: "t", projectCode: "P", taskCode: "T", startedAt: "garbled" }, "P", { id: "t", taskId: "T", section: null, elapsedSeconds: 0 }],
  ])("current timer %j for project %s gives %j", async (timer, project, expected) => {
    bridge.reply("api_request", ok(timer));
    const now = () => Date.parse("2024-01-01T00:01:30.900Z");
    await expect(fetchProjectTimer("w", project, now)).resolves.toEqual(expected);
  });
});
