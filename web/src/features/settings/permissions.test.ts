import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import {
  notificationsAllowed,
  notificationStatus,
  requestNotificationPermission,
  resetNotificationCacheForTests,
} from "./notificationPermission";
import { NUDGE_KEY, nudgeToStartEnabled, setNudgeToStart, syncNudgeSwitch } from "./nudgeSwitch";
import { mayApply, permissionSummary, permissionSummaryText, readBrowserList, type BrowserAccess } from "./permissions";

const sys = (screen_recording: boolean, automation: boolean) => ({ screen_recording, automation });
const browser = (name: string, status: BrowserAccess["status"]): BrowserAccess => ({ name, status });

describe("permission summary", () => {
  it.each([
    ["failed wins", sys(true, true), [], true, true, "Couldn't check"],
    ["system still unknown", null, [], true, false, "Checking…"],
    ["browsers still unknown", sys(true, true), null, true, false, "Checking…"],
    ["notifications still unknown", sys(true, true), [], null, false, "Checking…"],
    ["everything granted", sys(true, true), [browser("Safari", "granted")], true, false, "All granted"],
    ["one missing", sys(true, false), [browser("Safari", "granted")], true, false, "1 needs access"],
    ["an unanswered browser counts", sys(true, true), [browser("Arc", "unanswered")], true, false, "1 needs access"],
    ["three missing", sys(false, true), [browser("Arc", "denied"), browser("Safari", "granted")], false, false, "3 need access"],
    ["two missing", sys(false, false), [], true, false, "2 need access"],
  ] as const)("%s: %s", (_name, system, browsers, notifications, failed, text) => {
    expect(permissionSummaryText(permissionSummary(system, browsers ? [...browsers] : null, notifications, failed))).toBe(text);
  });

  it.each([
    [{ system: 0, browsers: 0, notifications: 0 }, "system", 1, true],
    [{ system: 2, browsers: 0, notifications: 0 }, "system", 1, false],
    [{ system: 2, browsers: 0, notifications: 0 }, "system", 2, true],
    [{ system: 0, browsers: 0, notifications: 5 }, "notifications", 3, false],
  ] as const)("with %j a result of check %s/%i applies: %s", (applied, slot, n, ok) => {
    expect(mayApply({ ...applied }, slot, n)).toBe(ok);
  });

  it("reads a browser list, keeping unknown statuses as unanswered and failing on a non-list", () => {
    expect(readBrowserList([{ name: "Arc", status: "granted" }, { name: "Safari", status: "weird" }, { status: "x" }, null])).toEqual([
      browser("Arc", "granted"),
      browser("Safari", "unanswered"),
    ]);
    expect(() => readBrowserList({})).toThrow();
  });
});

describe("reminder switch", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  const sent = () => bridge.calls("set_nudge_enabled").map((c) => c.args?.enabled);

  it.each([
    [null, true],
    ["on", true],
    ["off", false],
    ["maybe", true],
  ])("a stored %j reads as %s", (stored, on) => {
    if (stored !== null) localStorage.setItem(NUDGE_KEY, stored);
    expect(nudgeToStartEnabled()).toBe(on);
  });

  it("sends true only while the switch is on and the notice is accepted", () => {
    syncNudgeSwitch();
    localStorage.setItem("tallomer.recording-notice.nobody", "3");
    syncNudgeSwitch();
    setNudgeToStart(false);
    expect(localStorage.getItem(NUDGE_KEY)).toBe("off");
    setNudgeToStart(true);
    expect(localStorage.getItem(NUDGE_KEY)).toBe("on");
    expect(sent()).toEqual([false, true, false, true]);
  });
});

describe("notification permission", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    resetNotificationCacheForTests();
  });
  afterEach(() => resetNotificationCacheForTests());
  const asMac = () => vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)");

  it("on macOS asks quietly first, then with the prompt, and remembers a grant", async () => {
    asMac();
    bridge.reply("native_notification_permission", (args: Record<string, unknown> | undefined) => args?.prompt === true);
    await expect(requestNotificationPermission()).resolves.toBe(true);
    await expect(requestNotificationPermission()).resolves.toBe(true);
    expect(bridge.calls("native_notification_permission").map((c) => c.args)).toEqual([{ prompt: false }, { prompt: true }]);
  });

  it("after a refusal on macOS never prompts again, only re-reads", async () => {
    asMac();
    bridge.reply("native_notification_permission", false);
    await expect(requestNotificationPermission()).resolves.toBe(false);
    await expect(requestNotificationPermission()).resolves.toBe(false);
    expect(bridge.calls("native_notification_permission").map((c) => c.args)).toEqual([
      { prompt: false },
      { prompt: true },
      { prompt: false },
    ]);
  });

  it("off macOS uses the framework's query and request, and a refusal stays refused", async () => {
    bridge.reply("plugin:notification|is_permission_granted", false).reply("plugin:notification|request_permission", "denied");
    await expect(requestNotificationPermission()).resolves.toBe(false);
    await expect(requestNotificationPermission()).resolves.toBe(false);
    expect(bridge.calls("plugin:notification|request_permission")).toHaveLength(1);
  });

  it("a failing ask counts as refused", async () => {
    asMac();
    bridge.reject("native_notification_permission", "boom");
    await expect(requestNotificationPermission()).resolves.toBe(false);
  });

  it.each([
    ["authorized", true],
    ["provisional", true],
    ["denied", false],
    ["notDetermined", false],
    ["timeout", false],
  ])("on macOS the status %s allows notifications: %s", async (status, allowed) => {
    asMac();
    bridge.reply("notification_status", status);
    await expect(notificationsAllowed()).resolves.toBe(allowed);
  });

  it.each([
    [true, "authorized"],
    [false, "notDetermined"],
    [null, "notDetermined"],
  ])("off macOS the framework's %s reads as %s", async (granted, status) => {
    bridge.reply("plugin:notification|is_permission_granted", granted);
    await expect(notificationStatus()).resolves.toBe(status);
  });

  it("a failing status reads as unknown", async () => {
    asMac();
    bridge.reject("notification_status", "gone");
    await expect(notificationStatus()).resolves.toBe("unknown");
  });
});
