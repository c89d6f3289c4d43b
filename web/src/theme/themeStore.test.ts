import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { THEME_KEY } from "./palettes";
import { reloadThemeFromStorage, startTheme, useThemeStore } from "./themeStore";

type ChangeListener = (event: { matches: boolean }) => void;

function fakeSystemAppearance(initiallyDark: boolean) {
  const listeners = new Set<ChangeListener>();
  const query = {
    matches: initiallyDark,
    addEventListener: (_: string, fn: ChangeListener) => listeners.add(fn),
    removeEventListener: (_: string, fn: ChangeListener) => listeners.delete(fn),
  };
  vi.stubGlobal("matchMedia", vi.fn(() => query));
  return {
    set(dark: boolean) {
      query.matches = dark;
      for (const fn of listeners) fn({ matches: dark });
    },
  };
}

const root = () => document.documentElement;
let stop: (() => void) | undefined;

beforeEach(() => {
  root().removeAttribute("data-theme");
  root().removeAttribute("data-palette");
});
afterEach(() => {
  stop?.();
  stop = undefined;
  vi.unstubAllGlobals();
});

describe("theme store", () => {
  it("starts from nothing stored as system, following the system ground", () => {
    const system = fakeSystemAppearance(true);
    reloadThemeFromStorage();
    stop = startTheme();
    expect(useThemeStore.getState().mode).toBe("system");
    expect(root().getAttribute("data-theme")).toBe("dark");
    expect(root().hasAttribute("data-palette")).toBe(false);
    system.set(false);
    expect(root().getAttribute("data-theme")).toBe("light");
  });

  it("ignores the system appearance while a palette is chosen", () => {
    const system = fakeSystemAppearance(false);
    localStorage.setItem(THEME_KEY, "light");
    reloadThemeFromStorage();
    stop = startTheme();
    system.set(true);
    expect(root().getAttribute("data-theme")).toBe("light");
  });

  it.each([
    ["dark", "dark", null],
    ["midnight", "dark", "midnight"],
    ["sakura", "light", "sakura"],
    ["nonsense", "light", null],
  ])("picking %s stores it and shows ground %s with palette %s", (pick, theme, palette) => {
    fakeSystemAppearance(false);
    reloadThemeFromStorage();
    stop = startTheme();
    useThemeStore.getState().setMode(pick);
    const expectedMode = pick === "nonsense" ? "system" : pick;
    expect(localStorage.getItem(THEME_KEY)).toBe(expectedMode);
    expect(root().getAttribute("data-theme")).toBe(theme);
    expect(root().getAttribute("data-palette")).toBe(palette);
  });

  it("reads an unknown stored value as system", () => {
    fakeSystemAppearance(false);
    localStorage.setItem(THEME_KEY, "tangerine");
    reloadThemeFromStorage();
    expect(useThemeStore.getState().mode).toBe("system");
  });

  it("follows a pick made in another window, and ignores other keys", () => {
    fakeSystemAppearance(false);
    reloadThemeFromStorage();
    stop = startTheme();
    window.dispatchEvent(new StorageEvent("storage", { key: "hourlooms_selection", newValue: "dark" }));
    expect(root().getAttribute("data-theme")).toBe("light");
    window.dispatchEvent(new StorageEvent("storage", { key: THEME_KEY, newValue: "ember" }));
    expect(useThemeStore.getState().mode).toBe("ember");
    expect(root().getAttribute("data-theme")).toBe("dark");
    expect(root().getAttribute("data-palette")).toBe("ember");
    window.dispatchEvent(new StorageEvent("storage", { key: THEME_KEY, newValue: null }));
    expect(useThemeStore.getState().mode).toBe("system");
    expect(root().hasAttribute("data-palette")).toBe(false);
  });

  it("keeps the change in this window when storage refuses the write", () => {
    fakeSystemAppearance(false);
    reloadThemeFromStorage();
    stop = startTheme();
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    useThemeStore.getState().setMode("aurora");
    setItem.mockRestore();
    expect(root().getAttribute("data-palette")).toBe("aurora");
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
  });
});
