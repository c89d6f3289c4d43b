import { afterEach, describe, expect, it, vi } from "vitest";
import { boot, bootNudge, startPage, type BootSteps } from "./boot";

function recordingSteps(overrides: Partial<BootSteps> = {}) {
  const order: string[] = [];
  const steps: BootSteps = {
    startTheme: () => order.push("theme"),
    watchPageActivity: (needsFocus) => order.push(`activity:${needsFocus ? "focus" : "shown"}`),
    prepareMascot: () => order.push("mascot"),
    startTrayTicker: () => order.push("ticker"),
    startLiveSocketManager: () => order.push("socket"),
    emitSelectionChanges: () => order.push("selection"),
    checkSession: async () => void order.push("session"),
    restoreMirroredKeys: async () => void order.push("restore"),
    renderRoot: (view) => order.push(`render:${view}`),
    loadNudgeView: async () => ({ default: () => null }),
    renderNudge: () => order.push("render:nudge"),
    ...overrides,
  };
  return { steps, order };
}

afterEach(() => document.documentElement.classList.remove("hl-nudge-view"));

describe("boot", () => {
  const root = document.createElement("div");

  it.each([
    ["main", ["theme", "activity:focus", "ticker", "socket", "selection", "session", "restore", "render:main"]],
    // The release-history window only reads: it must not clear the tray title, open a socket or check the session.
    ["changelog", ["theme", "activity:focus", "render:changelog"]],
  ] as const)("the %s view starts %j in that order", (view, expected) => {
    const { steps, order } = recordingSteps();
    boot(view, root, steps);
    expect(order).toEqual(expected);
    expect(document.documentElement.classList.contains("hl-nudge-view")).toBe(false);
  });

  it("does not wait for the session check before rendering", () => {
    const { steps, order } = recordingSteps({ checkSession: () => new Promise(() => order.push("session")) });
    boot("main", root, steps);
    expect(order.at(-1)).toBe("render:main");
  });
});

describe("bootNudge", () => {
  const root = document.createElement("div");

  it("a nudge window gets the theme and its own view only", async () => {
    const { steps, order } = recordingSteps();
    bootNudge(root, steps);
    expect(document.documentElement.classList.contains("hl-nudge-view")).toBe(true);
    await vi.waitFor(() => expect(order).toEqual(["theme", "activity:shown", "mascot", "render:nudge"]));
  });

  it("a nudge view that fails to load is logged and leaves the window empty", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { steps, order } = recordingSteps({ loadNudgeView: () => Promise.reject(new Error("gone")) });
    bootNudge(root, steps);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("[nudge] failed to load", expect.any(Error)));
    expect(order).toEqual(["theme", "activity:shown", "mascot"]);
  });
});

describe("startPage", () => {
  const root = document.createElement("div");

  it("a nudge window loads its own steps only, never the main interface", async () => {
    const { steps, order } = recordingSteps();
    const page = vi.fn(async () => steps);
    await startPage("nudge", root, { nudge: async () => steps, page });
    await vi.waitFor(() => expect(order).toEqual(["theme", "activity:shown", "mascot", "render:nudge"]));
    expect(page).not.toHaveBeenCalled();
  });

  it.each(["main", "changelog"] as const)("the %s view loads the main interface's steps and boots with them", async (view) => {
    const { steps, order } = recordingSteps();
    const nudge = vi.fn(async () => steps);
    await startPage(view, root, { nudge, page: async () => steps });
    expect(order.at(-1)).toBe(`render:${view}`);
    expect(nudge).not.toHaveBeenCalled();
  });

  it("a nudge window whose steps fail to load logs it and stays empty", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await startPage("nudge", root, { nudge: () => Promise.reject(new Error("gone")), page: vi.fn() });
    expect(error).toHaveBeenCalledWith("[nudge] failed to load", expect.any(Error));
    expect(document.documentElement.classList.contains("hl-nudge-view")).toBe(false);
  });
});
