import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryClient } from "@/api/queryClient";
import { useAuthStore } from "@/features/auth/authStore";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { TimerScreen } from "@/features/timer/TimerScreen";
import { IDLE_TIMER, timerCounters, useTimerStore } from "@/features/timer/timerStore";
import { acceptRecordingNotice, serveApi, type ApiRoute } from "@/testing/fakeApi";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { moodToday, saveMood } from "./moods";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
vi.mock("@/features/toast/toast", () => {
  const show = (message: string, kind: string) => toasts.push({ message, kind });
  return { showToast: show, useToast: () => ({ show }) };
});
// The animation art is not part of these tests.
vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => Promise.reject(new Error("no art in tests")),
}));

const NOON = new Date(2025, 2, 4, 12, 0, 0).getTime();
const WS = "/workspaces/ws_acme";
const MOOD = `PUT ${WS}/time/mood`;
const START = `POST ${WS}/time/timer/start`;
let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOON);
  toasts.length = 0;
  queryClient.clear();
  bridge = installFakeBridge();
  acceptRecordingNotice();
  useAuthStore.setState({ user: { id: "usr_demo", email: "demo@tallomer.test", name: "Demo User", image: null }, isAuthenticated: true });
  useSelectionStore.setState({ selectedWorkspace: { id: "ws_acme" }, selectedProject: { id: "WEB" }, selectedTask: { id: "WEB-14" } });
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  Object.assign(timerCounters, { epoch: 0, busy: 0, stopsInFlight: 0 });
});

function serve(mood: ApiRoute) {
  return serveApi(bridge, {
    "GET /workspaces": { json: { data: [{ id: "ws_acme", name: "Acme" }] } },
    [`GET ${WS}/projects`]: { json: { data: { items: [{ code: "WEB", name: "Website" }], total: 1 } } },
    [`GET ${WS}/projects/WEB/board`]: { json: { data: { columns: [{ isDone: false, tasks: [{ code: "WEB-14", title: "Checkout page" }] }] } } },
    [`GET ${WS}/time/task-totals`]: { json: { data: [] } },
    [`GET ${WS}/time/summary`]: { json: { data: { days: [] } } },
    [`GET ${WS}/availability/now`]: { json: { data: { today: "2025-03-04", away: [] } } },
    [`GET ${WS}/time/timer/current`]: { json: { data: null } },
    [`GET ${WS}/projects/WEB/tasks/WEB-14/sections`]: { json: { data: { sections: [] } } },
    [START]: { status: 201, json: { data: { id: "sess_1" } } },
    [MOOD]: mood,
  });
}

// The service refusing, and the request never reaching it (the host rejects it with its own text).
const FAILURES: [string, ApiRoute][] = [
  ["the service refuses it", { status: 500, json: { message: "Service unavailable", error: "UNAVAILABLE" } }],
  [
    "the request cannot be sent",
    () => {
      throw "error sending request: connection refused";
    },
  ],
];

describe("saving the day's mood", () => {
  it.each(FAILURES)("answers false, never throwing, when %s", async (_name, failure) => {
    serve(failure);
    await expect(saveMood("ws_acme", "low", "  tired  ", NOON)).resolves.toBe(false);
  });

  it("answers true once the service took the mood, the note trimmed and the local date sent", async () => {
    const api = serve({ json: { data: {} } });
    await expect(saveMood("ws_acme", "low", "  tired  ", NOON)).resolves.toBe(true);
    expect(api.requests(MOOD).map((r) => r.body)).toEqual([{ mood: "low", note: "tired", date: "2025-03-04" }]);
  });

  it.each(FAILURES)("warns when %s, keeps the mood here and lets the waiting start go on", async (_name, failure) => {
    const api = serve(failure);
    render(
      <QueryClientProvider client={queryClient}>
        <TimerScreen onOpenSettings={() => undefined} now={() => NOON} />
      </QueryClientProvider>,
    );
    await screen.findByText("Checkout page");
    await userEvent.click(screen.getByRole("button", { name: /Start timer/ }));
    await userEvent.click(await screen.findByTitle("Great"));
    await userEvent.type(screen.getByPlaceholderText(/Add a note/), "Shipping today");
    await userEvent.click(screen.getByRole("button", { name: "Save mood" }));

    await vi.waitFor(() => expect(toasts).toContainEqual({ message: "Your mood could not be saved just now", kind: "warning" }));
    await vi.waitFor(() => expect(toasts).toContainEqual({ message: "Timer started", kind: "success" }));
    expect(api.requests(MOOD).map((r) => r.body)).toEqual([{ mood: "great", note: "Shipping today", date: "2025-03-04" }]);
    expect(moodToday(NOON)).toBe("great");
    expect(screen.getByTitle("Today's mood — tap to change").textContent).toBe("Great");
    expect(api.requests(START)).toHaveLength(1);
  });
});
