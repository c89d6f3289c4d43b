import { beforeEach, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { acceptRecordingNotice, serveApi } from "@/testing/fakeApi";
import { IDLE_TIMER, timerCounters, useTimerStore } from "./timerStore";
import { toggleFromTray } from "./useTrayMenu";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
vi.mock("@/features/toast/toast", () => ({ showToast: (message: string, kind: string) => toasts.push({ message, kind }) }));

let bridge: FakeBridge;
beforeEach(() => {
  toasts.length = 0;
  bridge = installFakeBridge();
  acceptRecordingNotice();
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  Object.assign(timerCounters, { epoch: 0, busy: 0, stopsInFlight: 0 });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

it.each([
  ["no task", { workspaceId: "ws", projectId: "P", taskId: null }],
  ["nothing", { workspaceId: null, projectId: null, taskId: null }],
])("with %s selected and no timer it asks for a task and starts nothing", async (_, ids) => {
  await toggleFromTray(false, ids);
  expect(toasts).toEqual([{ message: "Pick a task in Tallomer first", kind: "info" }]);
  expect(bridge.calls("api_request")).toEqual([]);
});

it("starts the selected task, and shows a refused start as an error", async () => {
  const api = serveApi(bridge, {
    "GET /workspaces/ws/time/timer/current": { json: { data: null } },
    "POST /workspaces/ws/time/timer/start": [{ status: 403, json: { message: "Not a member", error: "NOT_A_MEMBER" } }, { status: 201, json: { data: { id: "s1" } } }],
  });
  const ids = { workspaceId: "ws", projectId: "P", taskId: "P-1" };
  await toggleFromTray(false, ids);
  expect(toasts).toEqual([{ message: "Not a member", kind: "error" }]);
  await toggleFromTray(false, ids);
  expect(api.requests("POST /workspaces/ws/time/timer/start")).toHaveLength(2);
  expect(useTimerStore.getState().sessionId).toBe("s1");
});

it("stops a running timer with the selected ids, and does nothing running without a selection", async () => {
  useTimerStore.setState({ running: true, sessionId: "s1", workspaceId: "ws", projectId: "P", elapsed: 5, anchorMs: Date.now() });
  const api = serveApi(bridge, { "POST /workspaces/ws/time/timer/stop": { json: { data: null } } });
  await toggleFromTray(true, { workspaceId: null, projectId: null, taskId: null });
  expect(api.requests()).toEqual([]);
  await toggleFromTray(true, { workspaceId: "ws", projectId: "P", taskId: "P-1" });
  expect(api.requests("POST /workspaces/ws/time/timer/stop")).toHaveLength(1);
  expect(useTimerStore.getState().running).toBe(false);
});

it("hands the tray back to its signed-out entry when the signed-in shell goes away", async () => {
  const { render } = await import("@testing-library/react");
  const { QueryClientProvider } = await import("@tanstack/react-query");
  const { queryClient } = await import("@/api/queryClient");
  const { useSelectionStore } = await import("@/features/selection/selectionStore");
  const { useTrayMenu } = await import("./useTrayMenu");
  useSelectionStore.setState({ selectedWorkspace: { id: "ws" }, selectedProject: { id: "WEB" }, selectedTask: { id: "WEB-21", title: "Push notification opt-in" } });
  function Shell() {
    useTrayMenu();
    return null;
  }
  const view = render(
    <QueryClientProvider client={queryClient}>
      <Shell />
    </QueryClientProvider>,
  );
  const menus = () => bridge.calls("update_tray_menu").map((c) => c.args);
  await vi.waitFor(() => expect(menus().at(-1)).toEqual({ running: false, activeLabel: "WEB-21 Push notification opt-in" }));
  view.unmount();
  expect(menus().at(-1)).toEqual({ running: false, activeLabel: null });
  await vi.waitFor(() => expect(bridge.listenerCount("tray:toggle-timer")).toBe(0));
});
