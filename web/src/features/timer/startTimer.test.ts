import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerSectionPicker, StartCancelled, type SectionRequest } from "@/api/sections";
import { registerNoticeGate } from "@/features/recording/recordingNotice";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { acceptRecordingNotice, serveApi, type ApiRoute } from "@/testing/fakeApi";
import { adoptRunningTimer, NOTICE_DECLINED, startTimer, stopTimer, syncRunningTimer } from "./timerActions";
import { IDLE_TIMER, timerCounters, useTimerStore } from "./timerStore";

const WS = "/workspaces/ws_acme";
const CURRENT = `GET ${WS}/time/timer/current`;
const START = `POST ${WS}/time/timer/start`;
const STOP = `POST ${WS}/time/timer/stop`;
const SECTIONS = `GET ${WS}/projects/WEB/tasks/WEB-14/sections`;

const section = (id: string, position: number, done = false) => ({ id, name: `Name ${id}`, done, position });
const started = (id: string, extra: Record<string, unknown> = {}) => ({
  status: 201,
  json: { data: { id, projectCode: "WEB", taskCode: "WEB-14", startedAt: new Date().toISOString(), ...extra } },
});

let bridge: FakeBridge;
let asked: SectionRequest[];
let pickerAnswer: (request: SectionRequest) => { id: string; name: string } | null;

function serve(routes: Record<string, ApiRoute | ApiRoute[]>) {
  return serveApi(bridge, { [CURRENT]: { json: { data: null } }, [SECTIONS]: { json: { data: { sections: [] } } }, ...routes });
}

beforeEach(() => {
  bridge = installFakeBridge();
  acceptRecordingNotice();
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  Object.assign(timerCounters, { epoch: 0, busy: 0, stopsInFlight: 0 });
  asked = [];
  pickerAnswer = () => null;
  registerSectionPicker((request, resolve) => {
    asked.push(request);
    resolve(pickerAnswer(request));
  });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  // The wall clock stands still, so a timer's whole seconds do not depend on how fast the test runs.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2026-03-02T10:00:00.250Z"));
});
afterEach(() => {
  vi.useRealTimers();
  registerSectionPicker(null);
  registerNoticeGate(null);
  expect(timerCounters).toEqual(expect.objectContaining({ busy: 0, stopsInFlight: 0 }));
  expect(useTimerStore.getState().loading).toBe(false);
});

describe("startTimer", () => {
  it("sends nothing when the recording notice is declined", async () => {
    localStorage.clear();
    registerNoticeGate((answer) => answer(false));
    const api = serve({ [START]: started("s1") });
    await expect(startTimer("ws_acme", "WEB", "WEB-14")).rejects.toThrow(NOTICE_DECLINED);
    expect(api.requests()).toEqual([]);
    expect(timerCounters.epoch).toBe(0);
    expect(useTimerStore.getState().running).toBe(false);
  });

  it("starts, records the session natively and takes the section the service answered", async () => {
    const api = serve({
      [SECTIONS]: { json: { data: { sections: [section("a", 1), section("b", 2)] } } },
      [START]: started("s1", { sectionId: "b", sectionName: "Build" }),
    });
    await startTimer("ws_acme", "WEB", "WEB-14", "a");
    expect(api.requests(START).map((r) => r.body)).toEqual([
      { projectCode: "WEB", taskCode: "WEB-14", sectionId: "a", source: "desktop" },
    ]);
    expect(useTimerStore.getState()).toMatchObject({
      running: true, sessionId: "s1", workspaceId: "ws_acme", projectId: "WEB", elapsed: 0, section: { id: "b", name: "Build" },
    });
    expect(bridge.commandNames().filter((c) => c.startsWith("start_"))).toEqual(["start_session_tracking", "start_tracking"]);
    expect(bridge.calls("start_tracking")[0].args).toEqual({ sessionId: "s1", taskId: "WEB-14", workspaceId: "ws_acme" });
  });

  it("takes over the same task's timer in the project without a start request", async () => {
    const startedAt = new Date(Date.now() - 95_500).toISOString();
    const api = serve({
      [CURRENT]: { json: { data: { id: "old", projectCode: "WEB", taskCode: "WEB-14", startedAt, sectionId: null } } },
      [START]: started("new"),
    });
    await startTimer("ws_acme", "WEB", "WEB-14");
    expect(api.requests(START)).toEqual([]);
    expect(useTimerStore.getState()).toMatchObject({ running: true, sessionId: "old", elapsed: 95 });
    expect(bridge.calls("start_session_tracking")[0].args).toEqual({ workspaceId: "ws_acme", sessionId: "old" });
  });

  it.each([
    ["the stop succeeds", { json: { data: null } }],
    ["the stop fails", { status: 500, json: { message: "boom" } }],
  ])("stops another task's timer in the project with an empty body before starting, when %s", async (_, stop) => {
    const api = serve({
      [CURRENT]: { json: { data: { id: "old", projectCode: "WEB", taskCode: "WEB-9", startedAt: new Date().toISOString() } } },
      [STOP]: stop,
      [START]: started("s2"),
    });
    await startTimer("ws_acme", "WEB", "WEB-14");
    const order = api.requests().map((r) => r.key).filter((k) => k === STOP || k === START);
    expect(order).toEqual([STOP, START]);
    expect(api.requests(STOP)[0].body).toEqual({});
    expect(useTimerStore.getState().sessionId).toBe("s2");
  });

  it("ignores a timer running in another project of the workspace", async () => {
    const api = serve({
      [CURRENT]: { json: { data: { id: "x", projectCode: "APP", taskCode: "WEB-14", startedAt: new Date().toISOString() } } },
      [START]: started("s3"),
    });
    await startTimer("ws_acme", "WEB", "WEB-14");
    expect(api.requests(STOP)).toEqual([]);
    expect(useTimerStore.getState().sessionId).toBe("s3");
  });

  it("asks the picker without a list on SECTION_REQUIRED and starts again with the choice", async () => {
    pickerAnswer = () => ({ id: "b", name: "Build" });
    const api = serve({
      [START]: [{ status: 409, json: { message: "Pick a section", error: "SECTION_REQUIRED" } }, started("s4", { sectionId: "b" })],
    });
    await startTimer("ws_acme", "WEB", "WEB-14");
    expect(asked).toEqual([{ workspaceId: "ws_acme", projectId: "WEB", taskId: "WEB-14" }]);
    expect(api.requests(START).map((r) => (r.body as Record<string, unknown>).sectionId)).toEqual([undefined, "b"]);
  });

  it("sends nothing more when the picker is cancelled", async () => {
    const api = serve({ [START]: { status: 409, json: { message: "Pick a section", error: "SECTION_REQUIRED" } } });
    await expect(startTimer("ws_acme", "WEB", "WEB-14")).rejects.toBeInstanceOf(StartCancelled);
    expect(api.requests(START)).toHaveLength(1);
    expect(useTimerStore.getState().running).toBe(false);
  });

  it.each([
    ["still open: the service's message", [section("a", 1)], "Section is done", 1],
    ["no sections any more: the whole task", [], null, 2],
  ])("on SECTION_DONE with a fresh list where the section is %s", async (_, fresh, failure, starts) => {
    const api = serve({
      [SECTIONS]: [{ json: { data: { sections: [section("a", 1)] } } }, { json: { data: { sections: fresh } } }],
      [START]: [{ status: 409, json: { message: "Section is done", error: "SECTION_DONE" } }, started("s5")],
    });
    const run = startTimer("ws_acme", "WEB", "WEB-14", "a", { beforeStart: async () => undefined });
    if (failure) await expect(run).rejects.toThrow(failure);
    else await run;
    expect(api.requests(START)).toHaveLength(starts);
    if (!failure) expect((api.requests(START)[1].body as Record<string, unknown>).sectionId).toBeUndefined();
  });

  it("settles the section before a switch stops anything, and a cancelled picker leaves the old timer alone", async () => {
    serve({ [SECTIONS]: { json: { data: { sections: [section("a", 1)] } } }, [START]: started("s6") });
    const beforeStart = vi.fn(async () => undefined);
    await expect(startTimer("ws_acme", "WEB", "WEB-14", null, { beforeStart })).rejects.toBeInstanceOf(StartCancelled);
    expect(asked).toHaveLength(1);
    expect(asked[0].sections).toHaveLength(1);
    expect(beforeStart).not.toHaveBeenCalled();
  });

  it("goes straight to beforeStart for a task without sections", async () => {
    serve({ [START]: started("s7") });
    const beforeStart = vi.fn(async () => undefined);
    await startTimer("ws_acme", "WEB", "WEB-14", null, { beforeStart });
    expect(asked).toEqual([]);
    expect(beforeStart).toHaveBeenCalledOnce();
  });

  it("fails with 'Failed to start timer' when native tracking cannot start, keeping the running state", async () => {
    serve({ [START]: started("s8") });
    bridge.reject("start_tracking", "poisoned lock: another task failed inside");
    await expect(startTimer("ws_acme", "WEB", "WEB-14")).rejects.toThrow("Failed to start timer");
    expect(useTimerStore.getState()).toMatchObject({ running: true, sessionId: "s8" });
  });

  it("cancels itself when a timer is adopted while the picker waits", async () => {
    let release: (v: { id: string; name: string } | null) => void = () => undefined;
    let waiting = false;
    registerSectionPicker((_, resolve) => {
      waiting = true;
      release = resolve;
    });
    serve({ [START]: { status: 409, json: { message: "Pick", error: "SECTION_REQUIRED" } } });
    const run = startTimer("ws_acme", "WEB", "WEB-14");
    await vi.waitFor(() => expect(waiting).toBe(true));
    expect(timerCounters.busy).toBe(0);
    expect(adoptRunningTimer(runningRecord("elsewhere"))).toBe(true);
    release({ id: "a", name: "A" });
    await expect(run).rejects.toBeInstanceOf(StartCancelled);
    expect(useTimerStore.getState().sessionId).toBe("elsewhere");
  });
});

function runningRecord(id: string, extra: Record<string, unknown> = {}) {
  return {
    id, workspaceId: "ws_north", projectCode: "RES", taskCode: "RES-3", taskTitle: "", sectionId: null, sectionName: null,
    startedAt: new Date().toISOString(), elapsed: 40, observedAtMs: Date.now() - 2_500, ...extra,
  };
}

describe("syncRunningTimer and adoptRunningTimer", () => {
  beforeEach(() => {
    useSelectionStore.setState({ selectedWorkspace: { id: "ws_acme" }, selectedProject: { id: "WEB" }, selectedTask: { id: "WEB-14" } });
  });

  it("adopts a held timer, counting from its observation, and moves the selection to it", async () => {
    bridge.reply("sync_running_timer", { running: runningRecord("r1", { sectionId: "s", sectionName: null }), holding: true, needsNotice: false });
    await expect(syncRunningTimer()).resolves.toMatchObject({ id: "r1" });
    expect(useTimerStore.getState()).toMatchObject({ running: true, sessionId: "r1", elapsed: 42, section: { id: "s", name: "Section" } });
    const { selectedWorkspace, selectedProject, selectedTask } = useSelectionStore.getState();
    expect([selectedWorkspace, selectedProject, selectedTask]).toEqual([{ id: "ws_north" }, { id: "RES" }, { id: "RES-3", title: "RES-3" }]);
    await expect(syncRunningTimer()).resolves.toBeNull();
  });

  it("drops an answer that arrives after a start began", async () => {
    let answer: (v: unknown) => void = () => undefined;
    bridge.reply("sync_running_timer", () => new Promise((r) => (answer = r)));
    const sync = syncRunningTimer();
    timerCounters.epoch++;
    answer({ running: runningRecord("r2"), holding: true, needsNotice: false });
    await expect(sync).resolves.toBeNull();
    expect(useTimerStore.getState().running).toBe(false);
  });

  it("asks for the notice once and looks again when a timer waits for it", async () => {
    localStorage.clear();
    registerNoticeGate((answer) => answer(true));
    bridge.replySequence(
      "sync_running_timer",
      { running: runningRecord("r3"), holding: false, needsNotice: true },
      { running: runningRecord("r3"), holding: true, needsNotice: false },
    );
    await expect(syncRunningTimer()).resolves.toMatchObject({ id: "r3" });
    expect(bridge.calls("set_recording_allowed").at(-1)?.args).toEqual({ allowed: true });
  });
});

describe("stopTimer", () => {
  it("accepts a 404 and still ends tracking and the native session", async () => {
    useTimerStore.setState({ running: true, sessionId: "s1", workspaceId: "ws_acme", projectId: "WEB", elapsed: 9, anchorMs: 0 });
    const api = serve({ [STOP]: { status: 404, json: { message: "No timer", error: "NO_RUNNING_TIMER" } } });
    await stopTimer("ws_other", "X", "  shipped it  ");
    expect(api.requests(STOP)[0].body).toEqual({ notes: "shipped it" });
    expect(useTimerStore.getState().running).toBe(false);
    expect(bridge.commandNames()).toEqual(expect.arrayContaining(["stop_tracking", "end_session_tracking"]));
  });
});
