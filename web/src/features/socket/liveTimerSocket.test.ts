import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { useAuthStore } from "@/features/auth/authStore";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import type { SessionSpan } from "./liveFrames";
import { startLiveSocketManager } from "./liveSocketManager";
import { handleRemoteStop, openLiveTimerSocket, type LiveSocketDeps, type SocketLike } from "./liveTimerSocket";

class FakeSocket implements SocketLike {
  readyState = 1;
  sent: string[] = [];
  closed = false;
  onmessage: SocketLike["onmessage"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    this.readyState = 3;
    this.onclose?.({});
  }
  receive(data: unknown) {
    this.onmessage?.({ data });
  }
}

let sockets: FakeSocket[];
let ticketFails: boolean;
let deps: LiveSocketDeps & { onStarted: Mock<() => void>; onStopped: Mock<(reason: string, sessionId: string, span?: SessionSpan) => void> };

beforeEach(() => {
  vi.useFakeTimers();
  sockets = [];
  ticketFails = false;
  let n = 0;
  deps = {
    ticket: async () => {
      if (ticketFails) throw new Error("refused");
      return `t${++n}`;
    },
    wsBase: async () => "ws://127.0.0.1:9",
    open: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    random: () => 0,
    now: () => Date.now(),
    onStarted: vi.fn<() => void>(),
    onStopped: vi.fn<(reason: string, sessionId: string, span?: SessionSpan) => void>(),
  };
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("LiveTimerSocket", () => {
  it("connects with a ticket, answers ping on the same socket and ignores garbage", async () => {
    const dispose = openLiveTimerSocket("ws_acme", deps);
    await settle();
    expect(sockets.map((s) => s.url)).toEqual(["ws://127.0.0.1:9/api/time/ws?ticket=t1"]);
    sockets[0].receive('{"type":"ping"}');
    sockets[0].receive("not json at all");
    sockets[0].receive('{"type":"timer.stopped"}');
    expect(sockets[0].sent).toEqual(['{"type":"pong"}']);
    dispose();
    expect(sockets[0].closed).toBe(true);
  });

  it("closes a socket silent for more than 75 s within the next check and reconnects after about 1 s", async () => {
    openLiveTimerSocket("ws_acme", deps);
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    sockets[0].receive("x"); // unreadable traffic still counts as traffic
    await vi.advanceTimersByTimeAsync(75_000);
    expect(sockets[0].closed).toBe(false);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(sockets[0].closed).toBe(true);
    await vi.advanceTimersByTimeAsync(999);
    expect(sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets).toHaveLength(2);
  });

  it("waits 1, 2, 4, 8 and 15 s after failed connects, and 1 s again after ready", async () => {
    ticketFails = true;
    const asks: number[] = [];
    const ticket = deps.ticket;
    deps.ticket = (ws) => {
      asks.push(Date.now());
      if (asks.length === 6) ticketFails = false;
      return ticket(ws);
    };
    openLiveTimerSocket("ws_acme", deps);
    await vi.advanceTimersByTimeAsync(31_000);
    expect(asks.slice(1).map((t, i) => t - asks[i])).toEqual([1000, 2000, 4000, 8000, 15000]);
    expect(sockets).toHaveLength(1);
    sockets[0].receive('{"type":"ready"}');
    sockets[0].close();
    await vi.advanceTimersByTimeAsync(999);
    expect(sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets).toHaveLength(2);
  });

  it("hands the shown timer's stop and the user's own start elsewhere to their handlers", async () => {
    useAuthStore.setState({ user: { id: "usr_demo", email: "d@x", name: null, image: null } });
    useTimerStore.setState({ ...IDLE_TIMER, running: true, sessionId: "s1" });
    openLiveTimerSocket("ws_acme", deps);
    await settle();
    sockets[0].receive(JSON.stringify({ type: "timer.started", session: { id: "s2", userId: "usr_demo" } }));
    const span = { startedAt: "2026-03-02T09:00:00.000Z", endedAt: "2026-03-02T09:20:00.000Z" };
    sockets[0].receive(JSON.stringify({ type: "timer.stopped", session: { id: "s1", ...span }, endReason: "by_other" }));
    expect(deps.onStarted).toHaveBeenCalledOnce();
    expect(deps.onStopped).toHaveBeenCalledWith("by_other", "s1", span);
  });

  it("opens no socket when disposed while the ticket is on its way", async () => {
    const dispose = openLiveTimerSocket("ws_acme", deps);
    dispose();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sockets).toEqual([]);
  });
});

describe("handleRemoteStop", () => {
  let bridge: FakeBridge;
  const announced = () => bridge.calls("plugin:event|emit").map((c) => c.args?.payload);
  beforeEach(() => {
    bridge = installFakeBridge();
    useTimerStore.setState({ ...IDLE_TIMER, running: true, sessionId: "s1" });
  });

  it.each([
    ["idle, already heard natively", "idle", true, []],
    ["idle, not heard", "idle", false, [{ reason: "remote", sessionId: "s1" }]],
    ["stopped", "stopped", false, [{ reason: "remote", sessionId: "s1" }]],
    ["by_other", "by_other", false, [{ reason: "by_other", sessionId: "s1" }]],
  ])("%s", async (_, reason, heard, events) => {
    bridge.reply("idle_stop_heard", heard);
    await handleRemoteStop(reason, "s1");
    expect(announced()).toEqual(events);
    expect(bridge.calls("end_session_tracking")).toHaveLength(events.length);
  });

  it("passes on when the service started and ended the session", async () => {
    const span = { startedAt: "2026-03-02T09:00:00.000Z", endedAt: "2026-03-02T09:20:00.000Z" };
    await handleRemoteStop("stopped", "s1", span);
    expect(announced()).toEqual([{ reason: "remote", sessionId: "s1", ...span }]);
  });

  it("counts a failed idle ask as not heard, and does nothing once another timer shows", async () => {
    bridge.reject("idle_stop_heard", "gone");
    await handleRemoteStop("idle", "s1");
    expect(announced()).toEqual([{ reason: "remote", sessionId: "s1" }]);
    useTimerStore.setState({ sessionId: "s2" });
    await handleRemoteStop("stopped", "s1");
    expect(announced()).toHaveLength(1);
  });
});

describe("LiveSocketManager", () => {
  it("follows the running timer's workspace, else the selection while signed in", () => {
    const opened: string[] = [];
    const closed: string[] = [];
    useAuthStore.setState({ user: null });
    useTimerStore.setState({ ...IDLE_TIMER });
    useSelectionStore.setState({ selectedWorkspace: { id: "B" }, selectedProject: null, selectedTask: null });
    const stop = startLiveSocketManager((ws) => {
      opened.push(ws);
      return () => closed.push(ws);
    });
    expect(opened).toEqual([]);
    useAuthStore.setState({ user: { id: "u", email: "e", name: null, image: null } });
    useTimerStore.setState({ running: true, workspaceId: "A" });
    useTimerStore.setState({ elapsed: 5 });
    useTimerStore.setState({ ...IDLE_TIMER });
    expect(opened).toEqual(["B", "A", "B"]);
    expect(closed).toEqual(["B", "A"]);
    stop();
  });
});
