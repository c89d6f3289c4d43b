import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { inTimeZone } from "@/testing/timeZone";
import { readTodayLedger } from "@/features/ledger/ledger";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import {
  DAY_HISTORY_KEY,
  historyXp,
  levelOf,
  mergeHistory,
  rankTitle,
  readDayHistory,
  recordTodayInHistory,
  runningSinceMidnight,
  streakDays,
  syncDaySummary,
  weekSeconds,
  type DayHistory,
} from "./dayHistory";

inTimeZone("America/New_York");

let bridge: FakeBridge;
const local = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();
const stored = () => JSON.parse(localStorage.getItem(DAY_HISTORY_KEY) ?? "null");

beforeEach(() => {
  inTimeZone("America/New_York");
  bridge = installFakeBridge();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("levels and ranks", () => {
  it.each([
    [0, 1, 0, 120],
    [119, 1, 119, 120],
    [120, 2, 0, 240],
    [359, 2, 239, 240],
    [360, 3, 0, 360],
    [3600, 8, 240, 960],
    [5400, 10, 0, 1200],
    [12600, 15, 0, 1800],
  ])("%d XP is level %d, %d into a span of %d", (xp, level, into, span) => {
    expect(levelOf(xp)).toEqual({ level, into, span });
  });

  it.each([
    [1, "Rookie"],
    [2, "Rookie"],
    [3, "Operator"],
    [5, "Operator"],
    [6, "Specialist"],
    [9, "Specialist"],
    [10, "Veteran"],
    [14, "Veteran"],
    [15, "Ace"],
    [40, "Ace"],
  ])("level %d is titled %s", (level, title) => {
    expect(rankTitle(level)).toBe(title);
  });

  it("30 days of two hours make level 8 Specialist", () => {
    const history: DayHistory = {};
    for (let d = 1; d <= 30; d++) history[`2024-04-${String(d).padStart(2, "0")}`] = 7200;
    expect(historyXp(history)).toBe(3600);
    expect(rankTitle(levelOf(historyXp(history)).level)).toBe("Specialist");
  });
});

describe("streaks", () => {
  const now = local(2024, 5, 15);
  it.each([
    ["today short, three days before it full", { "2024-05-15": 600, "2024-05-14": 900, "2024-05-13": 3600, "2024-05-12": 901 }, 3],
    ["today full too", { "2024-05-15": 900, "2024-05-14": 900, "2024-05-13": 3600, "2024-05-12": 901 }, 4],
    ["yesterday and today short", { "2024-05-15": 899, "2024-05-14": 10, "2024-05-13": 9000 }, 0],
    ["a gap ends it", { "2024-05-15": 900, "2024-05-14": 900, "2024-05-12": 900 }, 2],
    ["nothing yet", {}, 0],
  ])("%s: %d", (_name, history, streak) => {
    expect(streakDays(history, now)).toBe(streak);
  });

  it("walks calendar days across the spring-forward night", () => {
    const history = { "2024-03-11": 1000, "2024-03-10": 1000, "2024-03-09": 1000 };
    expect(streakDays(history, local(2024, 3, 11, 0, 30))).toBe(3);
  });
});

describe("week", () => {
  const history = {
    "2024-05-12": 5000, // Sunday before
    "2024-05-13": 3600, // Monday
    "2024-05-14": 1800,
    "2024-05-18": 100,
    "2024-05-19": 200, // Sunday
  };
  it.each([
    ["Monday: today's figure alone", local(2024, 5, 13, 8), 60, 3600],
    ["Monday: the larger live figure", local(2024, 5, 13, 8), 4000, 4000],
    ["Tuesday adds Monday", local(2024, 5, 14, 9), 0, 5400],
    ["Sunday covers Monday to Sunday", local(2024, 5, 19, 22), 0, 3600 + 1800 + 100 + 200],
    ["just after midnight on Monday a new week begins", local(2024, 5, 20, 0, 1), 0, 0],
    ["just before midnight on Sunday the old week holds", local(2024, 5, 19, 23, 59), 0, 5700],
  ])("%s", (_name, now, todaySec, week) => {
    expect(weekSeconds(history, todaySec, now)).toBe(week);
  });
});

describe("stored history", () => {
  it("keeps only date keys with finite, non-negative seconds", () => {
    localStorage.setItem(DAY_HISTORY_KEY, JSON.stringify({ "2024-05-14": 60, "2024-5-14": 5, "2024-05-13": -1, x: 3, "2024-05-12": "9" }));
    expect(readDayHistory()).toEqual({ "2024-05-14": 60 });
    for (const broken of ["{", "null", "[1]", "7"]) {
      localStorage.setItem(DAY_HISTORY_KEY, broken);
      expect(readDayHistory()).toEqual({});
    }
  });

  it("records today in whole seconds, only upwards, and drops days older than 120", () => {
    const now = local(2024, 5, 15);
    localStorage.setItem(DAY_HISTORY_KEY, JSON.stringify({ "2024-01-16": 1, "2024-01-15": 2, "2024-05-15": 1000 }));
    expect(recordTodayInHistory(900, now)).toEqual({ "2024-01-16": 1, "2024-01-15": 2, "2024-05-15": 1000 });
    expect(stored()["2024-01-15"]).toBe(2); // nothing written
    recordTodayInHistory(1740.7, now);
    expect(stored()).toEqual({ "2024-01-16": 1, "2024-05-15": 1740 });
  });

  it("merges service days upwards, flooring fractions and ignoring what is not a date", () => {
    const now = local(2024, 5, 15);
    localStorage.setItem(DAY_HISTORY_KEY, JSON.stringify({ "2024-05-14": 5000 }));
    mergeHistory({ "2024-05-14": 4000, "2024-05-13": 123.9, "2023-12-01": 9, nope: 5, "2024-05-12": Number.NaN }, now);
    expect(stored()).toEqual({ "2024-05-14": 5000, "2024-05-13": 123 });
  });

  it.each([
    [null, local(2024, 5, 15, 11), 0],
    ["2024-05-15T13:00:00Z", local(2024, 5, 15, 11), 7200], // 09:00 in New York
    ["2024-05-14T20:00:00Z", local(2024, 5, 15, 2), 7200], // started yesterday: from midnight
    ["garbage", local(2024, 5, 15, 11), 0],
    ["2024-05-16T13:00:00Z", local(2024, 5, 15, 11), 0],
  ])("a timer started %j has run %d s of today", (start, now, seconds) => {
    expect(runningSinceMidnight(start, now)).toBe(seconds);
  });
});

describe("syncDaySummary", () => {
  const now = local(2024, 5, 15, 11);
  function serve(routes: Record<string, unknown>, onAnswer: () => void = () => undefined) {
    bridge.reply("api_request", ({ path }: { path: string }) => {
      onAnswer();
      const key = Object.keys(routes).find((p) => path.startsWith(p));
      if (key === undefined) return { status: 404, body: "" };
      const value = routes[key];
      return typeof value === "number" ? { status: value, body: "" } : { status: 200, body: JSON.stringify({ data: value }) };
    });
  }

  it("sums the days of every workspace, leaving out a timer running elsewhere", async () => {
    serve({
      "/workspaces/a/time/summary": { days: [{ day: "2024-05-15", seconds: 10800 }, { day: "2024-05-14", seconds: 3600.5 }] },
      "/workspaces/b/time/summary": { days: [{ day: "2024-05-15", seconds: 7200 }, { day: "2024-05-14", seconds: 60 }] },
      "/workspaces/a/time/timer/current": { startedAt: "2024-05-15T13:00:00Z" },
      "/workspaces/b/time/timer/current": null,
      "/workspaces": [{ id: "a" }, { id: "b" }],
    });
    await expect(syncDaySummary(now)).resolves.toBe(true);
    expect(readTodayLedger(now)).toMatchObject({ totalSec: 10800, sessions: 0 });
    expect(stored()).toEqual({ "2024-05-15": 10800, "2024-05-14": 3660 });
    const summary = bridge.calls("api_request").find((c) => String(c.args?.path).includes("summary"));
    expect(summary?.args?.path).toBe("/workspaces/a/time/summary?from=2024-03-15&to=2024-05-15");
    await expect(syncDaySummary(now)).resolves.toBe(false);
  });

  it("never lowers what this device already counted", async () => {
    localStorage.setItem("hourlooms_daily_ledger", JSON.stringify({ date: "2024-05-15", totalSec: 20000, sessions: 2 }));
    localStorage.setItem(DAY_HISTORY_KEY, JSON.stringify({ "2024-05-15": 20000 }));
    serve({
      "/workspaces/a/time/summary": { days: [{ day: "2024-05-15", seconds: 10800 }] },
      "/workspaces/a/time/timer/current": null,
      "/workspaces": [{ id: "a" }],
    });
    await expect(syncDaySummary(now)).resolves.toBe(false);
    expect(readTodayLedger(now).totalSec).toBe(20000);
  });

  describe("a timer that starts while the answers are on their way", () => {
    const counted = { date: "2024-05-15", totalSec: 3600, sessions: 2 };
    // The summary counts the day's earlier hour and 90 s of a timer started at 11:00:30.
    const routes = (current: unknown) => ({
      "/workspaces/a/time/summary": { days: [{ day: "2024-05-15", seconds: 3690 }] },
      "/workspaces/a/time/timer/current": current,
      "/workspaces": [{ id: "a" }],
    });
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(now);
      localStorage.setItem("hourlooms_daily_ledger", JSON.stringify(counted));
      useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
    });
    afterEach(() => {
      vi.useRealTimers();
      useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
    });

    it("is left out up to the answer, not up to the ask", async () => {
      // The answers come two minutes after the ask.
      serve(routes({ startedAt: "2024-05-15T15:00:30Z" }), () => vi.setSystemTime(now + 120_000));
      await syncDaySummary(now);
      expect(readTodayLedger(now)).toMatchObject({ totalSec: 3600, sessions: 2 });
    });

    it("is not raised into the ledger when it ran here and stopped before the answer", async () => {
      // The service no longer runs it when asked; this window will credit it at its stop.
      serve(routes(null), () =>
        useTimerStore.setState({ running: true, sessionId: "s9", anchorMs: now, elapsedBase: 0, elapsed: 0 }),
      );
      await syncDaySummary(now);
      expect(readTodayLedger(now)).toMatchObject({ totalSec: 3600, sessions: 2 });
      expect(stored()).toEqual({ "2024-05-15": 3690 });
    });

    it("is not raised into the ledger when it runs here and the service stopped it before this window heard", async () => {
      // A quit stops the session on the service; the summary holds its 90 s, and
      // this window credits them once the stop reaches it.
      useTimerStore.setState({ running: true, sessionId: "s9", workspaceId: "a", anchorMs: now - 90_000, elapsedBase: 0, elapsed: 90 });
      serve(routes(null));
      await syncDaySummary(now);
      expect(readTodayLedger(now)).toMatchObject({ totalSec: 3600, sessions: 2 });
      expect(stored()).toEqual({ "2024-05-15": 3690 });
    });
  });

  it("writes nothing when any request fails", async () => {
    serve({
      "/workspaces/a/time/summary": { days: [{ day: "2024-05-15", seconds: 10800 }] },
      "/workspaces/b/time/summary": 500,
      "/workspaces/a/time/timer/current": null,
      "/workspaces/b/time/timer/current": null,
      "/workspaces": [{ id: "a" }, { id: "b" }],
    });
    await expect(syncDaySummary(now)).rejects.toBeTruthy();
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBeNull();
    expect(localStorage.getItem(DAY_HISTORY_KEY)).toBeNull();
  });
});
