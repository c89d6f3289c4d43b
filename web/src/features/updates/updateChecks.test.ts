import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetEnvironmentForTests } from "@/api/environment";
import { installFakeBridge, Rejection, type FakeBridge } from "@/testing/fakeBridge";
import {
  currentUpdate,
  isCheckDue,
  resetUpdateChecksForTests,
  runScheduledCheck,
  startUpdateChecks,
  UPDATE_MAX_AGE_MS,
  UPDATE_TICK_MS,
} from "./updateChecks";

const MIN = 60_000;
const HOUR = 60 * MIN;
const T0 = new Date("2026-04-01T09:00:00Z").getTime();

const offer = (version: string, rid = 1) => ({
  rid,
  currentVersion: "0.9.7",
  version,
  date: "2026-04-01T12:00:00Z",
  body: "- Faster sync",
});

describe("isCheckDue", () => {
  it.each([
    ["never checked", null, T0, true],
    ["just checked", T0, T0, false],
    ["3 h 59 min ago", T0, T0 + 3 * HOUR + 59 * MIN, false],
    ["4 h ago", T0, T0 + 4 * HOUR, true],
    ["a day ago", T0, T0 + 24 * HOUR, true],
    ["the clock went back", T0, T0 - 1, true],
  ])("%s → %s", (_name, last, now, due) => {
    expect(isCheckDue(last, now)).toBe(due);
  });

  it("uses a 10-minute tick and a 4-hour age", () => {
    expect(UPDATE_TICK_MS).toBe(10 * MIN);
    expect(UPDATE_MAX_AGE_MS).toBe(4 * HOUR);
  });
});

describe("scheduled update checks", () => {
  let bridge: FakeBridge;
  const checks = () => bridge.calls("plugin:updater|check").length;
  const focus = async () => {
    bridge.deliver("tallomer://focus");
    await vi.advanceTimersByTimeAsync(0);
  };
  const start = async () => {
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(0);
  };

  beforeEach(() => {
    vi.useFakeTimers({ now: T0 });
    bridge = installFakeBridge("main");
    bridge.reply("app_environment", { name: "dev", wsBase: "ws://127.0.0.1:1", updates: true });
    bridge.reply("plugin:updater|check", null);
    resetEnvironmentForTests();
    resetUpdateChecksForTests();
  });
  afterEach(() => {
    resetUpdateChecksForTests();
    vi.useRealTimers();
  });

  it("checks once at start, and again only when the last success is 4 h old", async () => {
    await start();
    expect(checks()).toBe(1);
    // 23 ticks (3 h 50 min) and a focus: the last success is fresh enough.
    await vi.advanceTimersByTimeAsync(23 * UPDATE_TICK_MS);
    await focus();
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(UPDATE_TICK_MS); // 4 h
    expect(checks()).toBe(2);
  });

  it("starts once per page however often it is asked", async () => {
    await start();
    await start();
    expect(vi.getTimerCount()).toBe(1);
    expect(bridge.listenerCount("tallomer://focus")).toBe(1);
    expect(checks()).toBe(1);
  });

  it("retries a failed check at every trigger until one succeeds", async () => {
    bridge.replySequence(
      "plugin:updater|check",
      new Rejection("the release feed answered 500 Internal Server Error"),
      new Rejection("could not connect"),
      null,
    );
    await start();
    expect(checks()).toBe(1);
    await focus();
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(UPDATE_TICK_MS);
    expect(checks()).toBe(3);
    await focus();
    await vi.advanceTimersByTimeAsync(UPDATE_TICK_MS);
    expect(checks()).toBe(3);
  });

  it("a focus 3 h 59 min after the last success makes no check; the next trigger at 4 h does", async () => {
    await start();
    vi.setSystemTime(T0 + 3 * HOUR + 59 * MIN);
    await focus();
    expect(checks()).toBe(1);
    vi.setSystemTime(T0 + 4 * HOUR);
    await focus();
    expect(checks()).toBe(2);
  });

  it("checks again when the clock was set back", async () => {
    await start();
    vi.setSystemTime(T0 - 5 * MIN);
    await focus();
    expect(checks()).toBe(2);
  });

  it("runs one check for focus events that come while one is under way", async () => {
    let answer: (value: unknown) => void = () => undefined;
    bridge.reply("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    await start();
    await focus();
    await focus();
    const pending = runScheduledCheck();
    expect(checks()).toBe(1);
    answer(null);
    await pending;
    await focus();
    expect(checks()).toBe(1);
  });

  it("asks no updater when updates are off, and counts that as a success", async () => {
    bridge.reply("app_environment", { name: "dev", wsBase: "ws://127.0.0.1:1", updates: false });
    await start();
    expect(checks()).toBe(0);
    bridge.reply("app_environment", { name: "dev", wsBase: "ws://127.0.0.1:1", updates: true });
    resetEnvironmentForTests();
    await focus();
    expect(checks()).toBe(0);
  });

  it("a failed environment read is retried at the next trigger", async () => {
    bridge.replySequence("app_environment", new Rejection("no environment"), {
      name: "dev",
      wsBase: "ws://127.0.0.1:1",
      updates: true,
    });
    await start();
    expect(checks()).toBe(0);
    await focus();
    expect(checks()).toBe(1);
  });

  it("keeps the first handle of a version and releases the later ones", async () => {
    bridge.replySequence("plugin:updater|check", offer("1.0.0", 1), offer("1.0.0", 2), offer("1.0.1", 3));
    await start();
    expect(currentUpdate()?.rid).toBe(1);
    vi.setSystemTime(T0 + 4 * HOUR);
    await focus();
    expect(currentUpdate()?.rid).toBe(1);
    expect(bridge.calls("plugin:resources|close").map((c) => c.args)).toEqual([{ rid: 2 }]);
    vi.setSystemTime(T0 + 8 * HOUR);
    await focus();
    expect(currentUpdate()?.version).toBe("1.0.1");
    expect(bridge.calls("plugin:resources|close")).toHaveLength(1);
  });
});
