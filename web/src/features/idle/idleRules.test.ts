import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { serveApi } from "@/testing/fakeApi";
import { acknowledgeAway, AWAY_OK_KEY, awayQuestion, checkAway, isAwayAcknowledged, type AwayCheckHost } from "./away";
import {
  carryOnLabel,
  forgetIdleStopForTests,
  keepChoices,
  readBackFromIdle,
  rememberedIdleStop,
  rememberIdleStop,
  shownReturn,
  validNote,
  type IdleStopContext,
} from "./idleReturn";

describe("keepChoices", () => {
  it.each([
    [0, []],
    [59, []],
    [59.9, []],
    [60, [60]],
    [700, [700]],
    [900, [900]],
    [1500, [900, 1500]],
    [2700, [900, 1800, 2700]],
    [9000, [900, 1800, 2700, 3600, 4500, 5400, 6300, 7200]],
    [10_800, [900, 1800, 2700, 3600, 4500, 5400, 6300, 7200]],
  ])("away %f s offers %j", (away, choices) => {
    expect(keepChoices(away)).toEqual(choices);
  });
});

describe("validNote", () => {
  it.each([
    ["", null],
    ["  ab  ", null],
    ["abc", "abc"],
    ["  Sprint call \n", "Sprint call"],
    ["x".repeat(200), "x".repeat(200)],
    ["x".repeat(201), null],
  ])("%j gives %j", (text, note) => {
    expect(validNote(text)).toBe(note);
  });
});

describe("the return event and the last idle stop", () => {
  const context: IdleStopContext = {
    sessionId: "s1",
    workspace: { id: "ws" },
    project: { id: "WEB" },
    task: { id: "WEB-14" },
    section: { id: "sec", name: "Build" },
  };
  const event = { workspaceId: "ws", sessionId: "s1", awaySeconds: 900 };

  it.each([
    ["the same workspace and session, mood recorded", context, event, true, true],
    ["a remembered stop without session", { ...context, sessionId: null }, event, true, true],
    ["no mood recorded today", context, event, false, false],
    ["another workspace", context, { ...event, workspaceId: "ws2" }, true, false],
    ["another session", context, { ...event, sessionId: "s2" }, true, false],
    ["no remembered stop", null, event, true, false],
  ])("%s: matched %s", (_name, ctx, ev, mood, matched) => {
    const shown = shownReturn(ev, ctx, mood);
    expect(shown.matched).toBe(matched);
    expect(shown.task).toEqual(matched ? context.task : null);
    expect(shown.section).toEqual(matched ? context.section : null);
    expect(shown.awaySeconds).toBe(ev.awaySeconds);
  });

  it.each([
    [{ workspaceId: "ws", sessionId: "s", awaySeconds: 61 }, { workspaceId: "ws", sessionId: "s", awaySeconds: 61 }],
    [{ workspaceId: "ws", sessionId: "s", awaySeconds: "x" }, { workspaceId: "ws", sessionId: "s", awaySeconds: 0 }],
    [{ sessionId: "s", awaySeconds: 5 }, null],
    [null, null],
  ])("reads the event %j as %j", (payload, read) => {
    expect(readBackFromIdle(payload)).toEqual(read);
  });

  it("remembers the selection and the timer's section only when all three are selected", () => {
    forgetIdleStopForTests();
    useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: { id: "sec", name: "Build" } });
    useSelectionStore.setState({ selectedWorkspace: { id: "ws" }, selectedProject: { id: "WEB" }, selectedTask: { id: "WEB-14" } });
    rememberIdleStop("s1");
    expect(rememberedIdleStop()).toEqual(context);
    useSelectionStore.setState({ selectedTask: null });
    rememberIdleStop("s2");
    expect(rememberedIdleStop()).toBeNull();
  });

  it("labels the carry-on with the task and its section", () => {
    expect(carryOnLabel("WEB-14", { id: "sec", name: "Build" })).toBe("Carry on with WEB-14 › Build");
    expect(carryOnLabel("WEB-14", null)).toBe("Carry on with WEB-14");
  });
});

describe("awayQuestion", () => {
  const me = "u1";
  const entry = (over: Record<string, unknown>) => ({ userId: me, awayNow: true, kind: "leave", part: "day", ...over });
  it.each([
    [{ away: [entry({ part: "am" })] }, "You're marked on leave this morning. Working anyway?"],
    [{ away: [entry({ kind: "sick", part: "pm" })] }, "You're marked off sick this afternoon. Working anyway?"],
    [{ away: [entry({ kind: "focus", part: "hours", endTime: "15:00" })] }, "You're marked in focus time until 15:00. Working anyway?"],
    [{ away: [entry({ kind: "holiday", part: "hours" })] }, "You're marked on holiday today. Working anyway?"],
    [{ away: [entry({ awayNow: false })], holiday: { name: "Midsummer" } }, "Today is Midsummer, a holiday. Working anyway?"],
    [{ away: [entry({ userId: "u2" }), entry({ kind: "trip" })], holiday: null }, null],
    [{ away: [] }, null],
  ])("%j asks %j", (reply, question) => {
    expect(awayQuestion(reply, me)).toBe(question);
  });
});

describe("away acknowledgement", () => {
  it("holds for one user, workspace and service day; a later day drops the earlier ones", () => {
    acknowledgeAway("u1", "ws", "2024-05-01");
    acknowledgeAway("u2", "ws", "2024-05-01");
    expect(isAwayAcknowledged("u1", "ws", "2024-05-01")).toBe(true);
    expect(isAwayAcknowledged("u1", "ws2", "2024-05-01")).toBe(false);
    expect(isAwayAcknowledged("u1", "ws", "2024-05-02")).toBe(false);
    acknowledgeAway("u1", "ws", "2024-05-02");
    expect(JSON.parse(localStorage.getItem(AWAY_OK_KEY)!)).toEqual({ "u1:ws": "2024-05-02" });
  });

  it.each(["[1,2]", "not json", "7"])("reads a stored %j as nothing acknowledged", (stored) => {
    localStorage.setItem(AWAY_OK_KEY, stored);
    expect(isAwayAcknowledged("u1", "ws", "2024-05-01")).toBe(false);
    acknowledgeAway("u1", "ws", "2024-05-01");
    expect(isAwayAcknowledged("u1", "ws", "2024-05-01")).toBe(true);
  });
});

describe("checkAway", () => {
  const AVAIL = "GET /workspaces/ws/availability/now";
  let bridge: FakeBridge;
  let asked: string[];
  let answer: boolean;
  let running: boolean;
  const host = (): AwayCheckHost => ({
    userId: "u1",
    ask: async (q) => {
      asked.push(q);
      return answer;
    },
    isRunning: () => running,
  });
  const away = { json: { data: { today: "2024-05-01", holiday: null, away: [{ userId: "u1", awayNow: true, kind: "leave", part: "am" }] } } };

  beforeEach(() => {
    bridge = installFakeBridge();
    asked = [];
    answer = true;
    running = false;
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  it("asks once, remembers a yes for the day and asks no more", async () => {
    serveApi(bridge, { [AVAIL]: away });
    await expect(checkAway("ws", host())).resolves.toBe(true);
    await expect(checkAway("ws", host())).resolves.toBe(true);
    expect(asked).toEqual(["You're marked on leave this morning. Working anyway?"]);
  });

  it("a no cancels the start and remembers nothing", async () => {
    serveApi(bridge, { [AVAIL]: away });
    answer = false;
    await expect(checkAway("ws", host())).resolves.toBe(false);
    expect(localStorage.getItem(AWAY_OK_KEY)).toBeNull();
  });

  it("a yes while a timer started meanwhile does not start a second one", async () => {
    serveApi(bridge, { [AVAIL]: away });
    running = true;
    await expect(checkAway("ws", host())).resolves.toBe(false);
  });

  it.each([
    ["a failing request", { status: 500, json: { message: "down" } }],
    ["a reply without an away list", { json: { data: { today: "2024-05-01" } } }],
  ])("%s lets the start go ahead", async (_name, route) => {
    serveApi(bridge, { [AVAIL]: route });
    await expect(checkAway("ws", host())).resolves.toBe(true);
    expect(asked).toEqual([]);
  });

  it("goes ahead without a question when the service takes 3 s, and drops a second start meanwhile", async () => {
    vi.useFakeTimers();
    bridge.reply("api_request", () => new Promise(() => undefined));
    const first = checkAway("ws", host());
    await expect(checkAway("ws", host())).resolves.toBe(false);
    await vi.advanceTimersByTimeAsync(2999);
    let settled = false;
    void first.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(first).resolves.toBe(true);
    expect(asked).toEqual([]);
  });

  it("asks nothing without a signed-in user", async () => {
    serveApi(bridge, { [AVAIL]: away });
    await expect(checkAway("ws", { ...host(), userId: null })).resolves.toBe(true);
    expect(bridge.calls("api_request")).toEqual([]);
  });
});
