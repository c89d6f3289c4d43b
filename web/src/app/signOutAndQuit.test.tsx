import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryClient } from "@/api/queryClient";
import { checkSession, resetAuthForTests, useAuthStore } from "@/features/auth/authStore";
import { readTodayLedger } from "@/features/ledger/ledger";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, timerCounters, useTimerStore } from "@/features/timer/timerStore";
import { acceptRecordingNotice, serveApi } from "@/testing/fakeApi";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { RootView } from "./RootView";

// Each toast is kept with the number of host calls made before it, so its place in the sequence shows.
const toasts = vi.hoisted(() => [] as { message: string; kind: string; mood?: string; after: number }[]);
const calls = vi.hoisted(() => ({ count: (): number => 0 }));
vi.mock("@/features/toast/toast", () => {
  const show = (message: string, kind: string, mood?: string) => toasts.push({ message, kind, mood, after: calls.count() });
  return {
    showToast: show,
    useToast: () => ({ show }),
    ToastProvider: ({ children }: { children: ReactNode }) => children,
  };
});
// The animation art is not part of these tests.
vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => Promise.reject(new Error("no art in tests")),
}));

const NOON = new Date(2025, 2, 4, 12, 0, 0).getTime();
const WS = "/workspaces/ws_acme";
const STOP = `POST ${WS}/time/timer/stop`;
const user = { id: "usr_demo", email: "demo@tallomer.test", name: "Demo User", image: null };
let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOON);
  toasts.length = 0;
  resetAuthForTests();
  queryClient.clear();
  bridge = installFakeBridge();
  calls.count = () => bridge.invokes.length;
  acceptRecordingNotice();
  bridge.reply("auth_session", user);
  bridge.reply("sync_running_timer", { running: null, holding: false, needsNotice: false });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  Object.assign(timerCounters, { epoch: 0, busy: 0, stopsInFlight: 0 });
});

function serve(stop: { status: number; json: unknown }) {
  return serveApi(bridge, {
    "GET /workspaces": { json: { data: [{ id: "ws_acme", name: "Acme" }] } },
    [`GET ${WS}/projects`]: { json: { data: { items: [{ code: "WEB", name: "Website" }], total: 1 } } },
    [`GET ${WS}/projects/WEB/board`]: { json: { data: { columns: [{ isDone: false, tasks: [{ code: "WEB-14", title: "Checkout page" }] }] } } },
    [`GET ${WS}/time/task-totals`]: { json: { data: [] } },
    [`GET ${WS}/time/summary`]: { json: { data: { days: [] } } },
    [STOP]: stop,
  });
}

/** Signed in with the timer running 125 s on the selected task, on the settings screen. */
async function settingsWithRunningTimer(project: string | null = "WEB") {
  render(
    <QueryClientProvider client={queryClient}>
      <RootView view="main" />
    </QueryClientProvider>,
  );
  await act(() => checkSession());
  useSelectionStore.setState({
    selectedWorkspace: { id: "ws_acme" },
    selectedProject: project ? { id: project } : null,
    selectedTask: project ? { id: "WEB-14" } : null,
  });
  useTimerStore.setState({
    ...IDLE_TIMER,
    running: true,
    sessionId: "sess_1",
    workspaceId: "ws_acme",
    projectId: "WEB",
    elapsed: 125,
    elapsedBase: 125,
    anchorMs: NOON,
    loading: false,
    section: null,
  });
  await userEvent.click(await screen.findByRole("button", { name: "Settings" }));
  return screen.findByRole("button", { name: /^Sign out/ });
}

const OF_INTEREST = new Set(["stop_tracking", "auth_sign_out", "forget_session", "quit_app"]);

/** The host calls that make up a stop, a credit, a sign-out and a quit, in the order they were made. */
function sequence(): string[] {
  return bridge.invokes.flatMap(({ cmd, args }) => {
    if (cmd === "api_request" && `${String(args?.method)} ${String(args?.path)}` === STOP) return ["stop on the service"];
    if (cmd === "kv_write" && args?.key === "daily_ledger") {
      const value = String(args?.value);
      return [value === "" ? "ledger wiped" : `ledger ${JSON.parse(value).totalSec} s`];
    }
    return OF_INTEREST.has(cmd) ? [cmd] : [];
  });
}

function indexOf(cmd: string): number {
  return bridge.invokes.findIndex((c) => c.cmd === cmd);
}

describe("leaving from the signed-in shell", () => {
  it("signs out after the running timer is stopped and credited, then says goodbye", async () => {
    serve({ status: 200, json: { data: null } });
    await userEvent.click(await settingsWithRunningTimer());

    await screen.findByTestId("sign-in");
    await vi.waitFor(() => expect(toasts.map((t) => t.message)).toContain("Signed out. Come back soon."));
    expect(sequence()).toEqual([
      "stop on the service",
      "stop_tracking",
      "ledger 125 s",
      // the sign-out's own reset of the native side
      "stop_tracking",
      "auth_sign_out",
      "forget_session",
      "ledger wiped",
    ]);
    const goodbye = toasts.find((t) => t.message === "Signed out. Come back soon.")!;
    expect(goodbye).toMatchObject({ kind: "info", mood: "sad" });
    expect(goodbye.after).toBeGreaterThan(indexOf("forget_session"));
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(useTimerStore.getState().running).toBe(false);
  });

  it("signs out when the stop fails, the sign-out itself stopping the service's timer, and credits nothing", async () => {
    serve({ status: 500, json: { message: "Service unavailable", error: "UNAVAILABLE" } });
    await userEvent.click(await settingsWithRunningTimer());

    await screen.findByTestId("sign-in");
    await vi.waitFor(() => expect(toasts).toContainEqual(expect.objectContaining({ message: "Signed out. Come back soon.", mood: "sad" })));
    expect(sequence()).toEqual(["stop on the service", "stop on the service", "stop_tracking", "auth_sign_out", "forget_session", "ledger wiped"]);
    expect(toasts.map((t) => t.message)).toEqual(["Signed out. Come back soon."]);
  });

  it("sends no stop of its own when no project is selected; the sign-out still stops the service's timer", async () => {
    serve({ status: 200, json: { data: null } });
    await userEvent.click(await settingsWithRunningTimer(null));

    await screen.findByTestId("sign-in");
    expect(sequence()).toEqual(["stop on the service", "stop_tracking", "auth_sign_out", "forget_session", "ledger wiped"]);
  });

  it.each([
    ["the stop succeeds", 200, ["stop on the service", "stop_tracking", "ledger 125 s", "quit_app"], 125],
    ["the stop fails", 500, ["stop on the service", "quit_app"], 0],
  ])("quits once the running timer is stopped and credited (%s)", async (_name, status, expected, credited) => {
    serve({ status, json: status === 200 ? { data: null } : { message: "Service unavailable", error: "UNAVAILABLE" } });
    await settingsWithRunningTimer();
    await userEvent.click(screen.getByRole("button", { name: /^Quit Tallomer/ }));

    await vi.waitFor(() => expect(bridge.calls("quit_app")).toHaveLength(1));
    expect(sequence()).toEqual(expected);
    expect(readTodayLedger(NOON).totalSec).toBe(credited);
    expect(toasts).toEqual([]);
  });
});
