import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryKeys } from "@/api/queries";
import { queryClient } from "@/api/queryClient";
import { MainShell } from "@/app/MainShell";
import { useAuthStore } from "@/features/auth/authStore";
import { readTodayLedger } from "@/features/ledger/ledger";
import { todayMoodKey } from "@/features/mood/moods";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, timerCounters, useTimerStore } from "@/features/timer/timerStore";
import { acceptRecordingNotice, serveApi, type ApiAnswer } from "@/testing/fakeApi";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { FOCUS_EVENT } from "@/native/window";
import { useSuggestionStore } from "./suggestionStore";
import { resetPeekForTests, useTaskSuggestions, WINDOW_EVENT } from "./useTaskSuggestions";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
vi.mock("@/features/toast/toast", () => {
  const show = (message: string, kind: string) => toasts.push({ message, kind });
  return { showToast: show, useToast: () => ({ show }) };
});
// Every match the watcher starts, so a test can wait until each one has been decided.
const matches = vi.hoisted(() => [] as Promise<unknown>[]);
vi.mock("./matchSuggestion", async (original) => {
  const real = await original<typeof import("./matchSuggestion")>();
  return {
    ...real,
    matchSuggestion: (...args: Parameters<typeof real.matchSuggestion>) => {
      const match = real.matchSuggestion(...args);
      matches.push(match);
      return match;
    },
  };
});
// The animation art is not part of these tests.
vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => Promise.reject(new Error("no art in tests")),
}));

const NOON = new Date(2025, 2, 4, 12, 0, 0).getTime();
const WS = "/workspaces/ws_acme";
const START = `POST ${WS}/time/timer/start`;
const STOP = `POST ${WS}/time/timer/stop`;
const AVAILABILITY = `GET ${WS}/availability/now`;
let bridge: FakeBridge;

const boardOf = (tasks: [string, string][]) => ({
  json: { data: { columns: [{ isDone: false, tasks: tasks.map(([c, title]) => ({ code: c, title })) }] } },
});

function serve(extra: Record<string, ApiAnswer | ((body: unknown) => Promise<ApiAnswer>)> = {}) {
  return serveApi(bridge, {
    "GET /workspaces": { json: { data: [{ id: "ws_acme", name: "Acme" }] } },
    [`GET ${WS}/projects`]: {
      json: { data: { items: [{ code: "WEB", name: "Website" }, { code: "API", name: "Public API" }], total: 2 } },
    },
    [`GET ${WS}/projects/WEB/board`]: boardOf([["WEB-14", "Checkout page"], ["WEB-20", "Pay button"], ["WEB-21", "Receipt"]]),
    [`GET ${WS}/projects/API/board`]: boardOf([["API-3", "Rate limits"]]),
    [`GET ${WS}/time/task-totals`]: { json: { data: [] } },
    [`GET ${WS}/time/summary`]: { json: { data: { days: [] } } },
    [AVAILABILITY]: { json: { data: { today: "2025-03-04", away: [] } } },
    [`GET ${WS}/time/timer/current`]: { json: { data: null } },
    [`GET ${WS}/projects/WEB/tasks/WEB-20/sections`]: { json: { data: { sections: [] } } },
    [START]: { status: 201, json: { data: { id: "sess_2" } } },
    [STOP]: { json: { data: null } },
    ...extra,
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOON);
  toasts.length = 0;
  matches.length = 0;
  queryClient.clear();
  bridge = installFakeBridge();
  acceptRecordingNotice();
  resetPeekForTests();
  bridge.reply("sync_running_timer", { running: null, holding: false, needsNotice: false });
  useAuthStore.setState({ user: { id: "usr_demo", email: "demo@tallomer.test", name: "Demo User", image: null }, isAuthenticated: true });
  useSelectionStore.setState({ selectedWorkspace: { id: "ws_acme" }, selectedProject: { id: "WEB" }, selectedTask: { id: "WEB-14" } });
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  useSuggestionStore.getState().clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  Object.assign(timerCounters, { epoch: 0, busy: 0, stopsInFlight: 0 });
});

function runWeb14() {
  useTimerStore.setState({
    running: true,
    sessionId: "sess_1",
    workspaceId: "ws_acme",
    projectId: "WEB",
    elapsed: 125,
    elapsedBase: 125,
    anchorMs: NOON,
  });
}

/** The signed-in shell, with the workspace's projects known (as the task picker loads them). */
async function mountShell() {
  render(
    <QueryClientProvider client={queryClient}>
      <MainShell />
    </QueryClientProvider>,
  );
  await vi.waitFor(() => expect(queryClient.getQueryData(queryKeys.projects("ws_acme"))).toHaveLength(2));
  await vi.waitFor(() => expect(bridge.listenerCount(WINDOW_EVENT)).toBe(1));
}

/** Service requests and native calls of a stop and a start, in the order they were made. */
function stopAndStart(): string[] {
  return bridge.invokes.flatMap(({ cmd, args }) => {
    if (cmd === "api_request") {
      const key = `${String(args?.method)} ${String(args?.path)}`;
      if (key === STOP) return [`stop ${JSON.stringify(args?.body)}`];
      if (key === START) return [`start ${(args?.body as { taskCode: string }).taskCode}`];
      return [];
    }
    if (cmd === "kv_write" && args?.key === "daily_ledger") return [`ledger ${JSON.parse(String(args?.value)).totalSec} s`];
    return ["stop_tracking", "start_tracking"].includes(cmd) ? [cmd] : [];
  });
}

describe("accepting a task suggestion", () => {
  it("switches a running timer: the old session is stopped and credited before the new task starts", async () => {
    localStorage.setItem(todayMoodKey(NOON), "good");
    runWeb14();
    const api = serve();
    await mountShell();

    act(() => bridge.deliver(WINDOW_EVENT, { app: "Firefox", title: "WEB-20 Pay button · Tracker", url: null }));
    const card = await screen.findByTestId("task-suggestion");
    expect(within(card).getByText("Looks like you moved on to")).toBeTruthy();
    expect(within(card).getByText("WEB-20 · Pay button")).toBeTruthy();
    await userEvent.click(within(card).getByRole("button", { name: "Switch" }));

    await vi.waitFor(() => expect(toasts).toContainEqual({ message: "Switched to WEB-20", kind: "success" }));
    expect(stopAndStart()).toEqual(["stop {}", "stop_tracking", "ledger 125 s", "start WEB-20", "start_tracking"]);
    expect(readTodayLedger(NOON)).toMatchObject({ totalSec: 125, sessions: 1 });
    // A switch is no new start of the day: nobody is asked whether they are away.
    expect(api.requests(AVAILABILITY)).toEqual([]);
    expect(useTimerStore.getState()).toMatchObject({ running: true, sessionId: "sess_2", projectId: "WEB" });
    expect(useSelectionStore.getState().selectedTask?.id).toBe("WEB-20");
    expect(screen.queryByTestId("task-suggestion")).toBeNull();
    expect(toasts.map((t) => t.message)).toEqual(["Switched to WEB-20"]);
  });

  it("a switch whose start fails leaves the old session stopped and credited, and says why", async () => {
    localStorage.setItem(todayMoodKey(NOON), "good");
    runWeb14();
    serve({ [START]: { status: 403, json: { message: "Project is archived", error: "FORBIDDEN" } } });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await mountShell();

    act(() => bridge.deliver(WINDOW_EVENT, { app: "Firefox", title: "WEB-20", url: null }));
    await userEvent.click(await screen.findByRole("button", { name: "Switch" }));

    await vi.waitFor(() => expect(toasts).toEqual([{ message: "Project is archived", kind: "error" }]));
    expect(stopAndStart()).toEqual(["stop {}", "stop_tracking", "ledger 125 s", "start WEB-20"]);
    expect(useTimerStore.getState().running).toBe(false);
    expect(useSelectionStore.getState().selectedTask?.id).toBe("WEB-14");
  });

  it("starting from the window behind asks for the day's mood first, then starts the suggested task", async () => {
    const api = serve({ [`GET ${WS}/projects/API/tasks/API-3/sections`]: { json: { data: { sections: [] } } } });
    await mountShell();
    bridge.reply("peek_window_behind", { app: "Firefox", title: "API-3 Rate limits", url: null });
    act(() => bridge.deliver(FOCUS_EVENT));
    const card = await screen.findByTestId("task-suggestion");
    expect(within(card).getByText("On your screen")).toBeTruthy();
    await userEvent.click(within(card).getByRole("button", { name: "Start" }));

    // No mood today: the suggested task is selected and waits for the check-in.
    expect(await screen.findByText("How's your day going?")).toBeTruthy();
    expect(useSelectionStore.getState().selectedTask?.id).toBe("API-3");
    expect(api.requests(START)).toEqual([]);
    await userEvent.click(screen.getByRole("button", { name: "Close" }));

    await vi.waitFor(() => expect(toasts).toContainEqual({ message: "Timer started", kind: "success" }));
    expect(api.requests(START).map((r) => r.body)).toEqual([{ projectCode: "API", taskCode: "API-3", source: "desktop" }]);
    expect(api.requests(STOP)).toEqual([]);
  });
});

function Watcher() {
  useTaskSuggestions(true);
  return null;
}

describe("the foreground-window watcher", () => {
  it.each([
    ["a newer window event came in", "newer event"],
    ["the timer stopped", "timer stopped"],
  ])("drops a match that arrives after %s", async (_name, meanwhile) => {
    localStorage.setItem(todayMoodKey(NOON), "good");
    runWeb14();
    queryClient.setQueryData(queryKeys.projects("ws_acme"), [
      { id: "WEB", name: "Website", icon: null, color: "blue" },
      { id: "API", name: "Public API", icon: null, color: "blue" },
    ]);
    let answerApiBoard: (answer: ApiAnswer) => void = () => undefined;
    serve({ [`GET ${WS}/projects/API/board`]: () => new Promise<ApiAnswer>((resolve) => (answerApiBoard = resolve)) });
    render(<Watcher />);
    await vi.waitFor(() => expect(bridge.listenerCount(WINDOW_EVENT)).toBe(1));

    act(() => bridge.deliver(WINDOW_EVENT, { app: "Firefox", title: "API-3 Rate limits", url: null }));
    await vi.waitFor(() => expect(bridge.calls("api_request").some((c) => String(c.args?.path).includes("/projects/API/board"))).toBe(true));
    if (meanwhile === "newer event") {
      act(() => bridge.deliver(WINDOW_EVENT, { app: "Firefox", title: "WEB-21 Receipt", url: null }));
      await vi.waitFor(() => expect(useSuggestionStore.getState().suggestion?.task.id).toBe("WEB-21"));
    } else {
      act(() => useTimerStore.setState({ ...IDLE_TIMER }));
    }

    await act(async () => answerApiBoard(boardOf([["API-3", "Rate limits"]])));
    // The watcher's own handling of each match was chained first, so it has run once all are settled.
    await act(async () => void (await Promise.all(matches)));
    expect(await matches[0]).toMatchObject({ task: { id: "API-3" } });
    expect(useSuggestionStore.getState().suggestion?.task.id ?? null).toBe(meanwhile === "newer event" ? "WEB-21" : null);
  });
});
