import { describe, expect, it } from "vitest";
import { currentView } from "./view";

describe("currentView", () => {
  it.each([
    [undefined, "main"],
    [null, "main"],
    ["changelog", "changelog"],
    ["nudge", "nudge"],
    ["main", "main"],
    ["Changelog", "main"],
    ["nudge ", "main"],
    ["settings", "main"],
    [42, "main"],
    [{ view: "nudge" }, "main"],
  ])("view variable %j selects %s", (value, expected) => {
    expect(currentView(value)).toBe(expected);
  });

  it("reads the window variable the host sets", () => {
    window.__HOURLOOMS_VIEW__ = "nudge";
    try {
      expect(currentView()).toBe("nudge");
    } finally {
      delete window.__HOURLOOMS_VIEW__;
    }
    expect(currentView()).toBe("main");
  });
});
