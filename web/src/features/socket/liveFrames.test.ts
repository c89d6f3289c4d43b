import { describe, expect, it } from "vitest";
import { announcedReason, frameAction, reconnectDelay, socketAddress, socketWorkspace } from "./liveFrames";

const shown = { sessionId: "s1", userId: "usr_demo" };
const frame = (value: unknown) => JSON.stringify(value);

describe("frameAction", () => {
  it.each([
    ["ping", frame({ type: "ping" }), shown, { kind: "pong" }],
    ["ready", frame({ type: "ready", workspaceId: "ws" }), shown, { kind: "ready" }],
    ["own timer started elsewhere", frame({ type: "timer.started", session: { id: "s2", userId: "usr_demo" } }), shown, { kind: "sync" }],
    ["own timer already shown", frame({ type: "timer.started", session: { id: "s1", userId: "usr_demo" } }), shown, { kind: "ignore" }],
    ["another user's timer", frame({ type: "timer.started", session: { id: "s2", userId: "usr_sam" } }), shown, { kind: "ignore" }],
    ["a start while signed out", frame({ type: "timer.started", session: { id: "s2", userId: "usr_demo" } }), { sessionId: null, userId: null }, { kind: "ignore" }],
    ["the shown timer stopped, no reason", frame({ type: "timer.stopped", session: { id: "s1" } }), shown, { kind: "stopped", reason: "stopped", sessionId: "s1" }],
    ["the shown timer stopped by another", frame({ type: "timer.stopped", session: { id: "s1" }, endReason: "by_other" }), shown, { kind: "stopped", reason: "by_other", sessionId: "s1" }],
    ["the shown timer stopped, with its span", frame({ type: "timer.stopped", session: { id: "s1", startedAt: "2026-03-02T09:00:00Z", endedAt: "2026-03-02T09:20:00Z" } }), shown, { kind: "stopped", reason: "stopped", sessionId: "s1", span: { startedAt: "2026-03-02T09:00:00Z", endedAt: "2026-03-02T09:20:00Z" } }],
    ["the shown timer stopped, with its end only", frame({ type: "timer.stopped", session: { id: "s1", endedAt: "2026-03-02T09:20:00Z" } }), shown, { kind: "stopped", reason: "stopped", sessionId: "s1" }],
    ["reason only inside the session", frame({ type: "timer.stopped", session: { id: "s1", endReason: "idle" } }), shown, { kind: "stopped", reason: "idle", sessionId: "s1" }],
    ["another session stopped", frame({ type: "timer.stopped", session: { id: "s9" } }), shown, { kind: "ignore" }],
    ["a stop with nothing shown", frame({ type: "timer.stopped", session: { id: "s1" } }), { sessionId: null, userId: "usr_demo" }, { kind: "ignore" }],
    ["a stop without a session", frame({ type: "timer.stopped", endReason: "idle" }), shown, { kind: "ignore" }],
    ["a session that is not an object", frame({ type: "timer.started", session: "s2" }), shown, { kind: "ignore" }],
    ["an unknown type", frame({ type: "timer.paused", session: { id: "s1" } }), shown, { kind: "ignore" }],
    ["text that is not JSON", "{nope", shown, { kind: "ignore" }],
    ["JSON null", "null", shown, { kind: "ignore" }],
    ["a JSON array", "[1,2]", shown, { kind: "ignore" }],
    ["a binary frame", new ArrayBuffer(4), shown, { kind: "ignore" }],
  ])("%s", (_, data, context, action) => {
    expect(frameAction(data, context)).toEqual(action);
  });
});

describe("reconnectDelay", () => {
  it.each([
    [1, 0, 1000],
    [2, 0, 2000],
    [3, 0, 4000],
    [4, 0, 8000],
    [5, 0, 15000],
    [12, 0, 15000],
    [1, 0.5, 1250],
    [5, 0.999999, 15499.9995],
  ])("retry %d with random %d waits %d ms", (retry, random, ms) => {
    expect(reconnectDelay(retry, () => random)).toBeCloseTo(ms, 3);
  });
});

describe("socketWorkspace", () => {
  it.each([
    [false, null, false, "B", null],
    [false, null, true, "B", "B"],
    [true, "A", true, "B", "A"],
    [true, "A", false, null, "A"],
    [false, "A", true, null, null],
  ])("running %s in %s, signed in %s, selected %s: %s", (running, timerWs, signedIn, selected, target) => {
    expect(socketWorkspace(running, timerWs, signedIn, selected)).toBe(target);
  });
});

it("announces by_other as itself and every other reason as remote", () => {
  expect(["by_other", "stopped", "idle", "replaced"].map(announcedReason)).toEqual(["by_other", "remote", "remote", "remote"]);
});

it("puts the ticket into the address as one query value", () => {
  expect(socketAddress("ws://127.0.0.1:9", "abc_123")).toBe("ws://127.0.0.1:9/api/time/ws?ticket=abc_123");
  expect(socketAddress("ws://h", "a&b=c")).toBe("ws://h/api/time/ws?ticket=a%26b%3Dc");
});
