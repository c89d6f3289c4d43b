import { QueryClientProvider } from "@tanstack/react-query";
import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { createQueryClient } from "@/api/queryClient";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { FOCUS_EVENT } from "@/native/window";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { adoptedToast, AUTO_STOPPED_EVENT, BackgroundEffects, focusSyncDue } from "./BackgroundEffects";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
vi.mock("@/features/toast/toast", () => ({
  showToast: (message: string, kind: string) => toasts.push({ message, kind }),
}));

let bridge: FakeBridge;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  toasts.length = 0;
  bridge = installFakeBridge();
  bridge.reply("api_request", { status: 200, body: '{"data":[]}' });
  bridge.reply("sync_running_timer", { running: null, holding: false, needsNotice: false });
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  useSelectionStore.setState({ selectedWorkspace: { id: "ws-1" }, selectedProject: { id: "P" }, selectedTask: null });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

function mount(now: () => number) {
  return render(
    <QueryClientProvider client={createQueryClient()}>
      <BackgroundEffects now={now} />
    </QueryClientProvider>,
  );
}

describe("focusSyncDue", () => {
  it.each([
    [0, 0, false],
    [14_999, 0, false],
    [15_000, 0, true],
    [40_000, 20_000, true],
    [34_999, 20_000, false],
  ])("at %i with mark %i: %s", (now, mark, due) => {
    expect(focusSyncDue(now, mark)).toBe(due);
  });
});

describe("BackgroundEffects", () => {
  it("re-checks the running timer on focus at most once per 15 s after the mount", async () => {
    let now = 1_000_000;
    mount(() => now);
    await flush();
    const syncs = () => bridge.calls("sync_running_timer").length;
    expect(syncs()).toBe(1);
    now += 14_999;
    bridge.deliver(FOCUS_EVENT);
    expect(syncs()).toBe(1);
    now += 1;
    bridge.deliver(FOCUS_EVENT);
    expect(syncs()).toBe(2);
    now += 10_000;
    bridge.deliver(FOCUS_EVENT);
    expect(syncs()).toBe(2);
  });

  it("reports the selected workspace for presence, and null when it leaves", async () => {
    const view = mount(Date.now);
    await flush();
    act(() => useSelectionStore.setState({ selectedWorkspace: { id: "ws-2" } }));
    await flush();
    view.unmount();
    expect(bridge.calls("set_presence_workspace").map((c) => c.args?.workspaceId)).toEqual(["ws-1", "ws-2", null]);
  });

  it("runs activity sync while the timer runs and stops it when the shell leaves", async () => {
    const view = mount(Date.now);
    await flush();
    expect(bridge.calls("start_activity_sync")).toHaveLength(0);
    act(() => useTimerStore.setState({ running: true, workspaceId: "ws-1", projectId: "P", sessionId: "s1" }));
    expect(bridge.calls("start_activity_sync")[0].args).toEqual({ workspaceId: "ws-1", projectId: "P" });
    view.unmount();
    expect(bridge.calls("stop_activity_sync")).toHaveLength(1);
  });

  it.each([
    [{ reason: "remote", sessionId: "s1" }, "Timer stopped from another device"],
    [{ reason: "by_other" }, "Your timer was stopped by someone in your workspace"],
    [{ reason: "idle", sessionId: "s1", idleSeconds: 600 }, "Timer auto-stopped: idle for 10 minutes"],
  ])("an auto-stop %j of this window's timer ends it with a warning", async (payload, message) => {
    mount(Date.now);
    await flush();
    act(() => useTimerStore.setState({ running: true, sessionId: "s1", workspaceId: "ws-1", projectId: "P" }));
    act(() => bridge.deliver(AUTO_STOPPED_EVENT, payload));
    expect(useTimerStore.getState().running).toBe(false);
    expect(toasts).toEqual([{ message, kind: "warning" }]);
  });

  it("ignores an auto-stop of another session", async () => {
    mount(Date.now);
    await flush();
    act(() => useTimerStore.setState({ running: true, sessionId: "s1" }));
    act(() => bridge.deliver(AUTO_STOPPED_EVENT, { reason: "remote", sessionId: "s9" }));
    expect(useTimerStore.getState().running).toBe(true);
    expect(toasts).toEqual([]);
  });

  it("announces a timer taken over elsewhere once, and not when it already shows", async () => {
    // The wall clock stands still: the adopted timer's seconds do not depend on how fast the test runs.
    vi.useFakeTimers({ toFake: ["Date"] });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    mount(Date.now);
    await flush();
    bridge.reply("sync_running_timer", {
      running: {
        id: "t1", workspaceId: "ws-1", projectCode: "P", taskCode: "ABC-12", taskTitle: "",
        sectionId: "s", sectionName: "Review", startedAt: "2024-01-01T00:00:00Z", elapsed: 5, observedAtMs: Date.now(),
      },
      holding: true,
      needsNotice: false,
    });
    bridge.deliver("hourloom:timer-adopted", "t1");
    await flush();
    bridge.deliver("hourloom:timer-adopted", "t1");
    await flush();
    expect(toasts).toEqual([{ message: "Timing ABC-12 › Review: started outside Tallomer, recorded here.", kind: "info" }]);
    expect(useTimerStore.getState()).toMatchObject({ running: true, sessionId: "t1", elapsed: 5 });
  });

  it("labels an unnamed section 'Section'", () => {
    expect(adoptedToast("T-1", { id: "s", name: "" })).toBe("Timing T-1 › Section: started outside Tallomer, recorded here.");
    expect(adoptedToast("T-1", null)).toBe("Timing T-1: started outside Tallomer, recorded here.");
  });
});
