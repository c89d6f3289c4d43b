import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { handleAutoStopped } from "@/features/timer/timerActions";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { inTimeZone } from "@/testing/timeZone";
import {
  creditKeptIdle,
  creditSession,
  notePendingIdle,
  raiseTodayTotal,
  readRecentTasks,
  readTodayLedger,
  takePendingIdle,
  todayShare,
  type RecentTask,
  type SessionSnapshot,
} from "./ledger";
import { claimLocalOwner } from "./localData";
import { restoreMirroredKeys } from "./mirroredKeys";
import { stopAndCredit } from "./stopAndCredit";

// The tables below are built in this zone too, so set it before they are.
inTimeZone("Europe/Berlin");

let bridge: FakeBridge;
const at = (day: number, h: number, m = 0) => new Date(2024, 4, day, h, m).getTime();
const MAY14 = "2024-05-14";
const ledger = () => JSON.parse(localStorage.getItem("hourlooms_daily_ledger") ?? "null");
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  inTimeZone("Europe/Berlin");
  bridge = installFakeBridge();
  takePendingIdle();
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

describe("todayShare", () => {
  it.each([
    ["a morning hour", 3600, 0, at(14, 10), 3600],
    ["less idle time", 3600, 600, at(14, 10), 3000],
    ["23:30 to 00:20, clipped at midnight", 3000, 0, at(15, 0, 20), 1200],
    ["idle reaching back before midnight", 3000, 1500, at(15, 0, 20), 0],
    ["idle as long as the session", 600, 600, at(14, 10), 0],
    ["idle longer than the session", 300, 900, at(14, 10), 0],
    ["negative idle counts as none", 100, -50, at(14, 10), 100],
    ["fractions are dropped", 59.9, 0, at(14, 10), 59],
  ])("%s: %d s elapsed, %d s idle → %d", (_name, elapsed, idle, now, share) => {
    expect(todayShare(elapsed, idle, now)).toBe(share);
  });
});

describe("creditSession", () => {
  const snapshot = (elapsed: number, recent: RecentTask | null = null): SessionSnapshot => ({ elapsed, sessionId: "s", recent });
  const task = (taskId: string): RecentTask => ({
    workspaceId: "w", projectId: "P", taskId, lastSessionSec: 60, taskIcon: null, projectColor: null, sectionId: null, sectionName: null,
  });

  it("starts the new day afresh after midnight and counts the session even when it adds nothing", () => {
    localStorage.setItem("hourlooms_daily_ledger", JSON.stringify({ date: MAY14, totalSec: 7000, sessions: 4 }));
    creditSession(snapshot(3000), 0, at(15, 0, 20));
    expect(ledger()).toEqual({ date: "2024-05-15", totalSec: 1200, sessions: 1, lastSessionId: "s" });
    creditSession(snapshot(3000), 1500, at(15, 0, 20));
    expect(ledger()).toEqual({ date: "2024-05-15", totalSec: 1200, sessions: 2, lastSessionId: "s" });
    expect(bridge.calls("kv_write").at(-1)?.args).toEqual({ key: "daily_ledger", value: JSON.stringify(ledger()) });
  });

  it("marks the session it counted, so that the quit clean-up does not count it again", () => {
    creditSession({ elapsed: 60, sessionId: "ses_1", recent: null }, 0, at(14, 10));
    expect(ledger()).toEqual({ date: MAY14, totalSec: 60, sessions: 1, lastSessionId: "ses_1" });
    creditKeptIdle(120, new Date(at(14, 10)).toISOString(), at(14, 10));
    expect(ledger()).toEqual({ date: MAY14, totalSec: 180, sessions: 1, lastSessionId: "ses_1" });
    creditSession({ elapsed: 30, sessionId: null, recent: null }, 0, at(14, 10));
    expect(ledger()).toEqual({ date: MAY14, totalSec: 210, sessions: 2 });
  });

  it("writes nothing for a session that never counted", () => {
    creditSession(snapshot(0, task("A")), 0, at(14, 10));
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBeNull();
    expect(localStorage.getItem("hourlooms_recent_tasks")).toBeNull();
  });

  it("keeps the three most recent tasks, newest first, once each", () => {
    for (const id of ["C", "B", "A"]) creditSession(snapshot(60, task(id)), 0, at(14, 10));
    expect(readRecentTasks().map((t) => t.taskId)).toEqual(["A", "B", "C"]);
    creditSession(snapshot(60, task("B")), 0, at(14, 10));
    expect(readRecentTasks().map((t) => t.taskId)).toEqual(["B", "A", "C"]);
    creditSession(snapshot(60, task("D")), 0, at(14, 10));
    expect(readRecentTasks().map((t) => t.taskId)).toEqual(["D", "B", "A"]);
    expect(bridge.calls("kv_write").at(-1)?.args?.key).toBe("recent_tasks");
  });

  it.each([
    ["not JSON", "{"],
    ["an array", "[1,2]"],
    ["another day", JSON.stringify({ date: "2024-05-13", totalSec: 50, sessions: 1 })],
    ["null", "null"],
  ])("reads a stored ledger that is %s as a fresh one", (_name, text) => {
    localStorage.setItem("hourlooms_daily_ledger", text);
    expect(readTodayLedger(at(14, 10))).toEqual({ date: MAY14, totalSec: 0, sessions: 0 });
  });

  it("raises today's total only upwards, floored, without counting a session", () => {
    expect(raiseTodayTotal(5400.9, at(14, 10))).toBe(true);
    expect(ledger()).toEqual({ date: MAY14, totalSec: 5400, sessions: 0 });
    const writes = bridge.calls("kv_write").length;
    expect(raiseTodayTotal(5400, at(14, 10))).toBe(false);
    expect(raiseTodayTotal(100, at(14, 10))).toBe(false);
    expect(bridge.calls("kv_write")).toHaveLength(writes);
  });
});

describe("creditKeptIdle", () => {
  it.each([
    ["1800 s ending at 00:10", 1800, new Date(at(15, 0, 10)).toISOString(), at(15, 0, 30), 600],
    ["ending before midnight", 1800, new Date(at(14, 23, 50)).toISOString(), at(15, 0, 30), 0],
    ["an unreadable end counts up to now", 1800, "whenever", at(15, 0, 10), 600],
    ["an end ahead of now counts up to now", 600, new Date(at(15, 9)).toISOString(), at(15, 8), 600],
    ["nothing kept", 0, new Date(at(15, 7)).toISOString(), at(15, 8), 0],
  ])("%s adds %d s", (_name, kept, endedAt, now, added) => {
    creditKeptIdle(kept, endedAt, now);
    expect(readTodayLedger(now)).toEqual({ date: "2024-05-15", totalSec: added, sessions: 0 });
    expect(localStorage.getItem("hourlooms_daily_ledger") !== null).toBe(added > 0);
  });
});

describe("stopAndCredit", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(at(14, 10));
    useSelectionStore.setState({
      selectedWorkspace: { id: "w", name: "Acme" },
      selectedProject: { id: "P", name: "Pilot", icon: null, color: "#112233" },
      selectedTask: { id: "P-7", code: "P-7", title: "Fix it", icon: "bug" },
    });
    useTimerStore.setState({ running: true, sessionId: "s1", workspaceId: "w", projectId: "P", elapsed: 3600, section: { id: "sec", name: "Review" } });
    bridge.reply("api_request", { status: 200, body: "" });
  });

  it("credits the stopped session and records its task", async () => {
    await stopAndCredit("w", "P", " done ");
    expect(bridge.calls("api_request")[0].args).toEqual({ method: "POST", path: "/workspaces/w/time/timer/stop", body: { notes: "done" } });
    expect(ledger()).toEqual({ date: MAY14, totalSec: 3600, sessions: 1, lastSessionId: "s1" });
    expect(localStorage.getItem("hourlooms_recent_tasks")).toBe(
      JSON.stringify([
        {
          workspaceId: "w", projectId: "P", taskId: "P-7", taskTitle: "Fix it", projectName: "Pilot", lastSessionSec: 3600,
          taskIcon: "bug", projectColor: "#112233", sectionId: "sec", sectionName: "Review",
        },
      ]),
    );
    expect(useTimerStore.getState()).toMatchObject({ running: false, loading: false });
  });

  it("without a selected task credits the ledger but leaves the recent list alone", async () => {
    useSelectionStore.setState({ selectedTask: null });
    await stopAndCredit("w", "P");
    expect(ledger().totalSec).toBe(3600);
    expect(localStorage.getItem("hourlooms_recent_tasks")).toBeNull();
  });

  it("credits nothing when the stop fails, and the timer keeps running", async () => {
    bridge.reply("api_request", { status: 500, body: '{"message":"Server down"}' });
    await expect(stopAndCredit("w", "P")).rejects.toThrow("Server down");
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBeNull();
    expect(useTimerStore.getState()).toMatchObject({ running: true, loading: false });
  });

  it("accepts a stop the service no longer knows", async () => {
    bridge.reply("api_request", { status: 404, body: "" });
    await stopAndCredit("w", "P");
    expect(ledger().totalSec).toBe(3600);
  });

  it("takes off idle time an automatic stop reported during the stop, once", async () => {
    let answer!: (reply: unknown) => void;
    bridge.reply("api_request", () => new Promise((r) => (answer = r)));
    const stopping = stopAndCredit("w", "P");
    await flush();
    const idle = { reason: "idle", sessionId: "s1", idleSeconds: 600 };
    expect(handleAutoStopped(idle)).toEqual({ message: "Timer auto-stopped: idle for 10 minutes", idleSessionId: "s1" });
    expect(handleAutoStopped(idle)).toBeNull();
    expect(handleAutoStopped({ reason: "remote", sessionId: "s1" })).toBeNull();
    answer({ status: 200, body: "" });
    await stopping;
    expect(ledger()).toEqual({ date: MAY14, totalSec: 3000, sessions: 1, lastSessionId: "s1" });
  });

  it("an automatic stop with no stop under way credits the session itself", () => {
    handleAutoStopped({ reason: "idle", sessionId: "s1", idleSeconds: 600 });
    expect(ledger()).toEqual({ date: MAY14, totalSec: 3000, sessions: 1, lastSessionId: "s1" });
    expect(useTimerStore.getState().running).toBe(false);
  });

  // The session began at 09:00 by the timer's anchor and is heard stopped at 10:00.
  const iso = (ms: number) => new Date(ms).toISOString();
  const ran = (from: number, to: number) => ({ startedAt: iso(from), endedAt: iso(to) });
  it.each([
    ["ran 09:00 to 09:50", { reason: "remote", ...ran(at(14, 9), at(14, 9, 50)) }, 3600, 3000],
    ["idle since 09:40, ran to 09:50", { reason: "idle", idleSeconds: 600, ...ran(at(14, 9), at(14, 9, 50)) }, 3600, 2400],
    ["the shown second lags the anchor", { reason: "remote", ...ran(at(14, 9), at(14, 9, 50)) }, 3300, 3000],
    ["the service's clock runs 5 min ahead", { reason: "remote", ...ran(at(14, 9, 5), at(14, 9, 55)) }, 3600, 3000],
    ["the service ran it longer than counted here", { reason: "remote", ...ran(at(14, 8), at(14, 10)) }, 3600, 3600],
    ["no span", { reason: "remote" }, 3600, 3600],
    ["an end only", { reason: "remote", endedAt: iso(at(14, 9, 50)) }, 3600, 3600],
    ["an end that is not one", { reason: "remote", startedAt: iso(at(14, 9)), endedAt: "soon" }, 3600, 3600],
    ["an end before the start", { reason: "remote", ...ran(at(14, 9, 50), at(14, 9)) }, 3600, 3600],
  ])("a stop heard after it happened credits the session as the service ran it: %s", (_, event, shown, credited) => {
    useTimerStore.setState({ elapsed: shown, elapsedBase: 0, anchorMs: at(14, 9) });
    handleAutoStopped({ sessionId: "s1", ...event });
    expect(ledger()).toEqual({ date: MAY14, totalSec: credited, sessions: 1, lastSessionId: "s1" });
  });

  it("a stop that ended before midnight and is heard after it adds no time to the new day", () => {
    vi.setSystemTime(at(15, 0, 1));
    useTimerStore.setState({ elapsed: 3660, elapsedBase: 0, anchorMs: at(14, 23, 1) });
    handleAutoStopped({ reason: "remote", sessionId: "s1", ...ran(at(14, 23, 1), at(14, 23, 59)) });
    expect(ledger()).toEqual({ date: "2024-05-15", totalSec: 0, sessions: 1, lastSessionId: "s1" });
  });
});

describe("notePendingIdle", () => {
  it("notes a session once and lets another session replace it", () => {
    expect(notePendingIdle("a", 100)).toBe(true);
    expect(notePendingIdle("a", 200)).toBe(false);
    expect(notePendingIdle("b", -5)).toBe(true);
    expect(takePendingIdle()).toEqual({ sessionId: "b", idleSec: 0 });
    expect(takePendingIdle()).toBeNull();
  });
});

describe("local owner and the native copies", () => {
  it("records the first owner quietly and wipes only for another user", () => {
    localStorage.setItem("hourlooms_daily_ledger", "x");
    localStorage.setItem("hourlooms_clock_face", "flip");
    expect(claimLocalOwner("u1")).toBe(false);
    expect(claimLocalOwner("u1")).toBe(false);
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBe("x");
    expect(claimLocalOwner("u2")).toBe(true);
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBeNull();
    expect(localStorage.getItem("hourlooms_clock_face")).toBe("flip");
    expect(localStorage.getItem("hourlooms_local_owner")).toBe("u2");
  });

  describe("today's ledger at start, when both copies hold one", () => {
    const record = (date: string, sessions: number, totalSec: number) => JSON.stringify({ date, totalSec, sessions });
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(at(14, 10));
    });

    it.each([
      ["the file counts a later session", record(MAY14, 2, 100), record(MAY14, 3, 160), "file"],
      ["the file has more sessions but not more seconds", record(MAY14, 2, 100), record(MAY14, 3, 100), "file"],
      ["the file has more seconds but not more sessions", record(MAY14, 2, 100), record(MAY14, 2, 900), "file"],
      ["the page counts more", record(MAY14, 3, 160), record(MAY14, 2, 100), "page"],
      ["both the same", record(MAY14, 2, 100), record(MAY14, 2, 100), "page"],
      ["the page's is of an earlier day", record("2024-05-13", 9, 9000), record(MAY14, 1, 60), "file"],
      ["the file's is of an earlier day", record(MAY14, 1, 60), record("2024-05-13", 9, 9000), "page"],
      ["the page's is unreadable", "{", record(MAY14, 1, 60), "file"],
      ["the file's is unreadable", record(MAY14, 1, 60), "{", "page"],
      ["the file is empty", record(MAY14, 1, 60), "", "page"],
    ])("%s: the %s's copy stays", async (_name, page, file, kept) => {
      localStorage.setItem("hourlooms_daily_ledger", page);
      localStorage.setItem("hourlooms_recent_tasks", "[]");
      bridge.reply("kv_read", ({ key }: { key: string }) => (key === "daily_ledger" ? file : '["native"]'));
      await restoreMirroredKeys();
      expect(localStorage.getItem("hourlooms_daily_ledger")).toBe(kept === "file" ? file : page);
      expect(localStorage.getItem("hourlooms_recent_tasks")).toBe("[]");
    });

    it("takes the session the quit credited into a page copy raised to the service's seconds", async () => {
      localStorage.setItem("hourlooms_daily_ledger", JSON.stringify({ date: MAY14, totalSec: 900, sessions: 2, lastSessionId: "s" }));
      bridge.reply("kv_read", ({ key }: { key: string }) => (key === "daily_ledger" ? record(MAY14, 3, 160) : "[]"));
      await restoreMirroredKeys();
      expect(ledger()).toEqual({ date: MAY14, totalSec: 900, sessions: 3, lastSessionId: "s" });
    });

    it("keeps a credit the page made while the file was being read", async () => {
      localStorage.setItem("hourlooms_daily_ledger", record(MAY14, 2, 100));
      bridge.reply("kv_read", ({ key }: { key: string }) => {
        if (key === "daily_ledger") localStorage.setItem("hourlooms_daily_ledger", record(MAY14, 3, 150));
        return record(MAY14, 3, 160);
      });
      await restoreMirroredKeys();
      expect(localStorage.getItem("hourlooms_daily_ledger")).toBe(record(MAY14, 3, 150));
    });
  });

  it("restores only missing keys, and only from non-empty copies", async () => {
    localStorage.setItem("hourlooms_recent_tasks", "[]");
    bridge.reply("kv_read", ({ key }: { key: string }) => (key === "daily_ledger" ? '{"date":"2024-05-14"}' : '["native"]'));
    await restoreMirroredKeys();
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBe('{"date":"2024-05-14"}');
    expect(localStorage.getItem("hourlooms_recent_tasks")).toBe("[]");
    expect(bridge.calls("kv_read").map((c) => c.args?.key)).toEqual(["daily_ledger"]);
  });

  it.each([
    ["an empty copy", ""],
    ["no copy", null],
  ])("leaves the keys missing for %s", async (_name, value) => {
    bridge.reply("kv_read", value);
    await restoreMirroredKeys();
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBeNull();
    expect(localStorage.getItem("hourlooms_recent_tasks")).toBeNull();
  });

  it("a failed read leaves the key missing and goes on to the next", async () => {
    bridge.replySequence("kv_read", new (await import("@/testing/fakeBridge")).Rejection("invalid key"), '["r"]');
    await restoreMirroredKeys();
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBeNull();
    expect(localStorage.getItem("hourlooms_recent_tasks")).toBe('["r"]');
  });
});
