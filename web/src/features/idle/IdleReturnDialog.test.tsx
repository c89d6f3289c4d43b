import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { queryKeys } from "@/api/queries";
import { queryClient } from "@/api/queryClient";
import { readTodayLedger } from "@/features/ledger/ledger";
import { todayMoodKey } from "@/features/mood/moods";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { acceptRecordingNotice, serveApi } from "@/testing/fakeApi";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { BACK_FROM_IDLE_EVENT, forgetIdleStopForTests, rememberIdleStop } from "./idleReturn";
import { IdleReturnDialog } from "./IdleReturnDialog";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
vi.mock("@/features/toast/toast", () => ({
  showToast: (message: string, kind: string) => toasts.push({ message, kind }),
}));

const NOON = new Date(2024, 4, 6, 12, 0, 0).getTime();
const now = () => NOON;
const WS = "/workspaces/ws";
const KEEP = `POST ${WS}/time/sessions/s1/keep-idle`;
const START = `POST ${WS}/time/timer/start`;
let bridge: FakeBridge;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  toasts.length = 0;
  bridge = installFakeBridge();
  acceptRecordingNotice();
  forgetIdleStopForTests();
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  useSelectionStore.setState({ selectedWorkspace: { id: "ws" }, selectedProject: { id: "WEB" }, selectedTask: { id: "WEB-14" } });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

function serve(keep: Parameters<typeof serveApi>[1][string] = { json: { data: { keptSeconds: 1800, endedAt: new Date(NOON).toISOString() } } }) {
  return serveApi(bridge, {
    [`GET ${WS}/time/timer/current`]: { json: { data: null } },
    [START]: { status: 201, json: { data: { id: "s2", projectCode: "WEB", taskCode: "WEB-14", startedAt: new Date().toISOString() } } },
    [KEEP]: keep,
  });
}

async function mountAndReturn(awaySeconds: number, { matched = true, mood = true } = {}) {
  if (mood) localStorage.setItem(todayMoodKey(NOON), "good");
  if (matched) rememberIdleStop("s1");
  render(<IdleReturnDialog now={now} />);
  await flush();
  act(() => bridge.deliver(BACK_FROM_IDLE_EVENT, { workspaceId: "ws", sessionId: "s1", awaySeconds }));
  return screen.findByTestId("idle-return");
}

describe("IdleReturnDialog", () => {
  it("shows nothing for an event that arrives while a timer runs", async () => {
    useTimerStore.setState({ running: true, sessionId: "x" });
    render(<IdleReturnDialog now={now} />);
    await flush();
    act(() => bridge.deliver(BACK_FROM_IDLE_EVENT, { workspaceId: "ws", sessionId: "s1", awaySeconds: 900 }));
    expect(screen.queryByTestId("idle-return")).toBeNull();
  });

  it("under a minute away offers nothing to count, and a break restarts the stopped task", async () => {
    const api = serve();
    await mountAndReturn(59);
    expect(screen.getByRole("heading").textContent).toBe("Welcome back. You were away 0h 00m.");
    expect(screen.getByText(/Under a minute away: there is nothing to count\./)).toBeTruthy();
    expect(screen.getByRole("button", { name: "It was work" }).hasAttribute("disabled")).toBe(true);
    const carry = screen.getByRole("checkbox", { name: "Carry on with WEB-14" });
    expect(carry.getAttribute("data-slot")).toBe("checkbox");
    expect(carry.getAttribute("aria-checked")).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "It was a break" }));
    await vi.waitFor(() => expect(screen.queryByTestId("idle-return")).toBeNull());
    expect(api.requests(START).map((r) => r.body)).toEqual([{ projectCode: "WEB", taskCode: "WEB-14", source: "desktop" }]);
    expect(api.requests(KEEP)).toEqual([]);
    expect(useTimerStore.getState().running).toBe(true);
  });

  it.each([
    ["the stop is not the one remembered", { matched: false, mood: true }],
    ["today's mood is not recorded", { matched: true, mood: false }],
  ])("offers no carry-on when %s, and a break restarts nothing", async (_name, how) => {
    const api = serve();
    await mountAndReturn(900, how);
    expect(screen.queryByLabelText(/Carry on with/)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "It was a break" }));
    await vi.waitFor(() => expect(screen.queryByTestId("idle-return")).toBeNull());
    expect(api.requests(START)).toEqual([]);
  });

  it("counts part of three hours away as work, credits today and carries on", async () => {
    const api = serve();
    await mountAndReturn(3 * 3600);
    await userEvent.click(screen.getByRole("button", { name: "It was work" }));
    const group = screen.getByRole("radiogroup", { name: "How much was work" });
    expect(within(group).getAllByRole("radio").map((r) => r.id)).toEqual(
      [900, 1800, 2700, 3600, 4500, 5400, 6300, 7200].map((s) => `idle-keep-${s}`),
    );
    expect(screen.getByText("At most 2 hours can be counted as work.")).toBeTruthy();
    const note = screen.getByLabelText("What was it?");
    expect(document.activeElement).toBe(note);

    await userEvent.type(note, " ab ");
    expect(screen.getByText("At least 3 characters.")).toBeTruthy();
    await userEvent.click(screen.getByLabelText("0h 30m"));
    expect(screen.getByRole("button", { name: "Count 0h 30m" }).hasAttribute("disabled")).toBe(true);
    await userEvent.type(note, "c call");
    expect(screen.queryByText("At least 3 characters.")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Count 0h 30m" }));

    await vi.waitFor(() => expect(screen.queryByTestId("idle-return")).toBeNull());
    expect(api.requests(KEEP).map((r) => r.body)).toEqual([{ seconds: 1800, note: "ab c call" }]);
    expect(readTodayLedger(NOON).totalSec).toBe(1800);
    expect(toasts).toContainEqual({ message: "Counted 0h 30m as work", kind: "success" });
    expect(api.requests(START)).toHaveLength(1);
  });

  it("refreshes the task totals once the away time counts as work", async () => {
    serve();
    const tasksKey = queryKeys.tasks("ws", "WEB");
    queryClient.setQueryData(tasksKey, [{ id: "WEB-14", code: "WEB-14", title: "Checkout", icon: null, totalTimeSpent: 0, totalsAt: 0 }]);
    await mountAndReturn(900);
    await userEvent.click(screen.getByRole("button", { name: "It was work" }));
    await userEvent.type(screen.getByLabelText("What was it?"), "Design review");
    await userEvent.click(screen.getByLabelText("0h 15m"));
    expect(queryClient.getQueryState(tasksKey)?.isInvalidated).toBe(false);
    await userEvent.click(screen.getByRole("button", { name: "Count 0h 15m" }));
    await vi.waitFor(() => expect(screen.queryByTestId("idle-return")).toBeNull());
    expect(queryClient.getQueryState(tasksKey)?.isInvalidated).toBe(true);
  });

  it("keeps the dialog on the work step when the service refuses, and starts nothing", async () => {
    const api = serve({ status: 409, json: { message: "Session is too old", error: "CONFLICT" } });
    await mountAndReturn(1500);
    await userEvent.click(screen.getByRole("button", { name: "It was work" }));
    await userEvent.type(screen.getByLabelText("What was it?"), "Planning");
    await userEvent.click(screen.getByLabelText("0h 25m"));
    await userEvent.keyboard("{Enter}");
    await userEvent.click(screen.getByLabelText("What was it?"));
    await userEvent.keyboard("{Enter}");
    expect((await screen.findByRole("alert")).textContent).toBe("Couldn't count that time: Session is too old");
    expect(screen.getByRole("button", { name: "Count 0h 25m" }).hasAttribute("disabled")).toBe(false);
    expect(api.requests(START)).toEqual([]);
    expect(readTodayLedger(NOON).totalSec).toBe(0);
    await userEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText(/The timer stopped after ten idle minutes\./)).toBeTruthy();
  });

  it("a count-as-work reply that comes after a newer event closes only its own dialog", async () => {
    let reply: (answer: { json: unknown }) => void = () => undefined;
    serve(() => new Promise((resolve) => (reply = resolve)));
    await mountAndReturn(1500);
    await userEvent.click(screen.getByRole("button", { name: "It was work" }));
    await userEvent.type(screen.getByLabelText("What was it?"), "Planning");
    await userEvent.click(screen.getByLabelText("0h 25m"));
    await userEvent.click(screen.getByRole("button", { name: "Count 0h 25m" }));
    act(() => bridge.deliver(BACK_FROM_IDLE_EVENT, { workspaceId: "ws", sessionId: "s9", awaySeconds: 4000 }));
    expect(screen.getByRole("heading").textContent).toBe("Welcome back. You were away 1h 06m.");
    await act(async () => reply({ json: { data: { keptSeconds: 1500, endedAt: new Date(NOON).toISOString() } } }));
    await flush();
    expect(toasts).toContainEqual({ message: "Counted 0h 25m as work", kind: "success" });
    expect(screen.getByRole("heading").textContent).toBe("Welcome back. You were away 1h 06m.");
    expect(screen.getByRole("button", { name: "It was work" }).hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["another session", "s9", false],
    ["the same session again", "s1", true],
  ])("a late count-as-work reply restarts nothing once a newer event for %s replaced the dialog", async (_name, newer, offersCarryOn) => {
    let reply: (answer: { json: unknown }) => void = () => undefined;
    const api = serve(() => new Promise((resolve) => (reply = resolve)));
    await mountAndReturn(1500);
    await userEvent.click(screen.getByRole("button", { name: "It was work" }));
    await userEvent.type(screen.getByLabelText("What was it?"), "Planning");
    await userEvent.click(screen.getByLabelText("0h 25m"));
    await userEvent.click(screen.getByRole("button", { name: "Count 0h 25m" }));
    act(() => bridge.deliver(BACK_FROM_IDLE_EVENT, { workspaceId: "ws", sessionId: newer, awaySeconds: 4000 }));
    await act(async () => reply({ json: { data: { keptSeconds: 1500, endedAt: new Date(NOON).toISOString() } } }));
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "It was a break" }).hasAttribute("disabled")).toBe(false));

    expect(toasts).toContainEqual({ message: "Counted 0h 25m as work", kind: "success" });
    expect(api.requests(START)).toEqual([]);
    expect(useTimerStore.getState().running).toBe(false);
    expect(screen.queryByLabelText("Carry on with WEB-14") !== null).toBe(offersCarryOn);

    // The dialog now shown still decides for itself.
    await userEvent.click(screen.getByRole("button", { name: "It was a break" }));
    await vi.waitFor(() => expect(screen.queryByTestId("idle-return")).toBeNull());
    expect(api.requests(START)).toHaveLength(offersCarryOn ? 1 : 0);
  });

  it("a newer event replaces the one shown and resets its steps", async () => {
    serve();
    await mountAndReturn(1500);
    await userEvent.click(screen.getByRole("button", { name: "It was work" }));
    act(() => bridge.deliver(BACK_FROM_IDLE_EVENT, { workspaceId: "ws", sessionId: "s9", awaySeconds: 4000 }));
    expect(screen.getByRole("heading").textContent).toBe("Welcome back. You were away 1h 06m.");
    expect(screen.getByRole("button", { name: "It was work" })).toBeTruthy();
    expect(screen.queryByLabelText(/Carry on with/)).toBeNull();
  });
});
