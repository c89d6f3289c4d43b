import { afterEach, describe, expect, it, vi } from "vitest";
import { boot, type BootSteps } from "./boot";

function recordingSteps(overrides: Partial<BootSteps> = {}) {
  const order: string[] = [];
  const steps: BootSteps = {
    startTheme: () => order.push("theme"),
    watchPageActivity: (needsFocus) => order.push(`activity:${needsFocus ? "focus" : "shown"}`),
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

  it("a nudge window gets the theme and its own view only", async () => {
    const { steps, order } = recordingSteps();
    boot("nudge", root, steps);
    expect(document.documentElement.classList.contains("hl-nudge-view")).toBe(true);
    await vi.waitFor(() => expect(order).toEqual(["theme", "activity:shown", "render:nudge"]));
  });

  it("a nudge view that fails to load is logged and leaves the window empty", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { steps, order } = recordingSteps({ loadNudgeView: () => Promise.reject(new Error("gone")) });
    boot("nudge", root, steps);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("[nudge] failed to load", expect.any(Error)));
    expect(order).toEqual(["theme", "activity:shown"]);
  });

  it("does not wait for the session check before rendering", () => {
    const { steps, order } = recordingSteps({ checkSession: () => new Promise(() => order.push("session")) });
    boot("main", root, steps);
    expect(order.at(-1)).toBe("render:main");
  });
});
