import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/api/queryClient";
import { useAuthStore } from "@/features/auth/authStore";
import { todayMoodKey } from "@/features/mood/moods";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { countRenders } from "@/testing/renderCounts";
import { acceptRecordingNotice, serveApi } from "@/testing/fakeApi";
import { TimerScreen } from "./TimerScreen";
import { IDLE_TIMER, timerCounters, useTimerStore } from "./timerStore";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
// Counts renders of a part of the screen that never depends on the running second.
const renders = vi.hoisted(() => ({ banner: 0 }));
vi.mock("@/features/updates/UpdateBanner", async (original) => {
  const real = await original<typeof import("@/features/updates/UpdateBanner")>();
  return {
    ...real,
    UpdateBanner: () => {
      renders.banner++;
      return real.UpdateBanner();
    },
  };
});
// The animation art is not part of these tests; the drawn clock and still faces stand in.
vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => Promise.reject(new Error("no art in tests")),
}));
vi.mock("@/features/toast/toast", () => ({
  showToast: (message: string, kind: string) => toasts.push({ message, kind }),
  useToast: () => ({ show: (message: string, kind: string) => toasts.push({ message, kind }) }),
}));

const WS = "/workspaces/ws_acme";
let bridge: FakeBridge;
let api: ReturnType<typeof serveApi>;

beforeEach(() => {
  toasts.length = 0;
  bridge = installFakeBridge();
  bridge.reply("plugin:app|version", "0.9.7");
  acceptRecordingNotice();
  api = serveApi(bridge, {
    "GET /workspaces": { json: { data: [{ id: "ws_acme", name: "Acme" }] } },
    [`GET ${WS}/projects`]: { json: { data: { items: [{ code: "WEB", name: "Website", icon: "web", color: "blue" }], total: 1 } } },
    [`GET ${WS}/projects/WEB/board`]: {
      json: { data: { columns: [{ isDone: false, tasks: [{ code: "WEB-14", title: "Checkout page", icon: "feature" }] }] } },
    },
    [`GET ${WS}/time/task-totals`]: { json: { data: [{ taskCode: "WEB-14", seconds: 3725, runningSeconds: 0 }] } },
    [`GET ${WS}/time/summary`]: { json: { data: { days: [] } } },
    [`GET ${WS}/availability/now`]: { json: { data: { today: "2025-03-04", away: [] } } },
    [`GET ${WS}/time/timer/current`]: { json: { data: null } },
    [`GET ${WS}/projects/WEB/tasks/WEB-14/sections`]: { json: { data: { sections: [] } } },
    [`POST ${WS}/time/timer/start`]: { status: 201, json: { data: { id: "sess_1" } } },
    [`POST ${WS}/time/timer/stop`]: { json: { data: null } },
    [`PUT ${WS}/time/mood`]: { json: { data: {} } },
  });
  useAuthStore.setState({ user: { id: "usr_demo", email: "demo@tallomer.test", name: "Demo User", image: null }, isAuthenticated: true });
  useSelectionStore.setState({ selectedWorkspace: { id: "ws_acme" }, selectedProject: { id: "WEB" }, selectedTask: { id: "WEB-14" } });
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  Object.assign(timerCounters, { epoch: 0, busy: 0, stopsInFlight: 0 });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

function mount() {
  return render(
    <QueryClientProvider client={createQueryClient()}>
      <TimerScreen onOpenSettings={() => undefined} />
    </QueryClientProvider>,
  );
}

/** The screen with a timer running for `elapsed` seconds, once its task shows. */
async function mountRunning(elapsed: number) {
  localStorage.setItem(todayMoodKey(), "good");
  act(() =>
    useTimerStore.setState({ running: true, sessionId: "sess_9", workspaceId: "ws_acme", projectId: "WEB", elapsed, elapsedBase: elapsed, anchorMs: Date.now() }),
  );
  mount();
  await screen.findByText("Checkout page");
}

describe("TimerScreen", () => {
  it("asks for the day's mood on the first start, stores a skip as okay and then starts", async () => {
    const user = userEvent.setup();
    mount();
    await screen.findByText("Checkout page");
    expect(screen.getByText("Acme › Website")).toBeTruthy();
    expect(await screen.findByText("1h 02m")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: /Start timer/ }));
    expect(api.requests(`POST ${WS}/time/timer/start`)).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(toasts).toEqual([{ message: "Timer started", kind: "success" }]));
    expect(localStorage.getItem(todayMoodKey())).toBe("okay");
    expect(api.requests(`PUT ${WS}/time/mood`)).toEqual([]);
    expect(api.requests(`POST ${WS}/time/timer/start`)[0].body).toMatchObject({ projectCode: "WEB", taskCode: "WEB-14" });
    expect(await screen.findByRole("button", { name: /Stop timer/ })).toBeTruthy();
    expect(screen.getByText("Tracking")).toBeTruthy();
    expect(screen.getByTitle("Stop the timer to switch tasks")).toHaveProperty("disabled", true);
  });

  it("stops through the dialog with the note, and keeps the dialog open when the stop fails", async () => {
    localStorage.setItem(todayMoodKey(), "good");
    act(() =>
      useTimerStore.setState({ running: true, sessionId: "sess_9", workspaceId: "ws_acme", projectId: "WEB", elapsed: 65, elapsedBase: 65, anchorMs: Date.now() }),
    );
    const user = userEvent.setup();
    mount();
    await screen.findByText("Checkout page");
    await user.click(screen.getByRole("button", { name: /Stop timer/ }));
    expect(within(screen.getByTestId("stop-dialog")).getByText("0:01:05")).toBeTruthy();
    api.set(`POST ${WS}/time/timer/stop`, [{ status: 500, json: { message: "Service down" } }, { json: { data: null } }]);
    await user.type(screen.getByPlaceholderText(/What did you work on/), "  Wired the payment form ");
    await user.click(screen.getByRole("button", { name: "Stop & submit session" }));
    await waitFor(() => expect(toasts).toEqual([{ message: "Service down", kind: "error" }]));
    expect(screen.getByTestId("stop-dialog")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Stop & submit session" }));
    await waitFor(() => expect(screen.queryByTestId("stop-dialog")).toBeNull());
    expect(toasts.at(-1)).toEqual({ message: "Timer stopped", kind: "success" });
    const bodies = bridge.calls("api_request").filter((c) => c.args?.path === `${WS}/time/timer/stop`).map((c) => c.args?.body);
    expect(bodies).toEqual([{ notes: "Wired the payment form" }, { notes: "Wired the payment form" }]);
    expect(useTimerStore.getState().running).toBe(false);
  });

  it("without a workspace offers nothing to start", async () => {
    useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
    mount();
    expect(screen.getByText("Choose project & task")).toBeTruthy();
    expect(screen.getByText("Pick a workspace to begin")).toBeTruthy();
    // The placeholder is drawn, not a glyph that needs an emoji font.
    const placeholder = document.querySelector(".hl-task-none");
    expect(placeholder?.querySelector("svg")).toBeTruthy();
    expect(placeholder?.textContent).toBe("");
    expect(screen.getByRole("button", { name: /Start timer/ })).toHaveProperty("disabled", true);
    expect(screen.getByText("—")).toBeTruthy();
    expect(await screen.findByText("Tallomer v0.9.7")).toBeTruthy();
  });

  it("asks a user marked away before starting, and starts nothing on Not now", async () => {
    localStorage.setItem(todayMoodKey(), "good");
    api.set(`GET ${WS}/availability/now`, {
      json: { data: { today: "2025-03-04", away: [{ userId: "usr_demo", awayNow: true, kind: "leave", part: "pm" }] } },
    });
    const user = userEvent.setup();
    mount();
    await user.click(screen.getByRole("button", { name: /Start timer/ }));
    expect(await screen.findByText("You're marked on leave this afternoon. Working anyway?")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Not now" }));
    await waitFor(() => expect(screen.queryByText(/Working anyway/)).toBeNull());
    expect(api.requests(`POST ${WS}/time/timer/start`)).toEqual([]);
  });

  it("a second's tick changes the session and today figures without re-rendering the screen", async () => {
    await mountRunning(65);
    expect(await screen.findByText("1h 03m")).toBeTruthy();
    const counters = screen.getByText("0:01:05");
    const before = renders.banner;
    act(() => useTimerStore.setState({ elapsed: 66 }));
    expect(counters.textContent).toBe("0:01:06");
    act(() => useTimerStore.setState({ elapsed: 125 }));
    expect(counters.textContent).toBe("0:02:05");
    expect(screen.getByText("1h 04m")).toBeTruthy();
    expect(renders.banner).toBe(before);
  });

  it("a tick re-renders the clock's text and the session counter, not the panels or the once-a-minute counters", async () => {
    await mountRunning(125);
    expect(await screen.findByText("1h 04m")).toBeTruthy();
    const clock = screen.getByRole("timer");
    const session = screen.getByText("0:02:05");

    const within = countRenders(() => {
      for (let e = 126; e <= 130; e++) act(() => useTimerStore.setState({ elapsed: e }));
    });
    expect(clock.getAttribute("aria-label")).toBe("Elapsed 00:02:10");
    expect(session.textContent).toBe("0:02:10");
    expect({
      clock: within.get("ClockFace"),
      session: within.get("SessionCounter"),
      screen: within.get("TimerScreen") ?? 0,
      progressPanel: within.get("Flame") ?? 0,
      clockSwitcher: within.get("ClockSwitchButton") ?? 0,
      today: within.get("TodayCounter") ?? 0,
      taskTotal: within.get("TaskTotalCounter") ?? 0,
    }).toEqual({ clock: 5, session: 5, screen: 0, progressPanel: 0, clockSwitcher: 0, today: 0, taskTotal: 0 });

    // The minute's turn moves the minute counters, once.
    const turn = countRenders(() => act(() => useTimerStore.setState({ elapsed: 185 })));
    expect(screen.getByText("1h 05m")).toBeTruthy();
    expect(session.textContent).toBe("0:03:05");
    expect(
      [turn.get("TaskTotalCounter"), turn.get("TodayCounter"), turn.get("TimerScreen") ?? 0, turn.get("ClockSwitchButton") ?? 0],
    ).toEqual([1, 1, 0, 0]);
  });
});
