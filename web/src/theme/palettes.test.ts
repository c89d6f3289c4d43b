import { describe, expect, it } from "vitest";
import { groundOf, nextThemeToggle, normaliseMode, PALETTES, themeAttributes } from "./palettes";

describe("normaliseMode", () => {
  it.each([
    [null, "system"],
    ["", "system"],
    ["system", "system"],
    ["dark", "dark"],
    ["light", "light"],
    ["midnight", "midnight"],
    ["sakura", "sakura"],
    ["Midnight", "system"],
    ["solarized", "system"],
    [3, "system"],
  ])("%j reads as %s", (value, expected) => {
    expect(normaliseMode(value)).toBe(expected);
  });
});

describe("ground and document attributes", () => {
  it.each([
    // mode, system dark, ground, data-palette
    ["system", false, "light", null],
    ["system", true, "dark", null],
    ["dark", false, "dark", null],
    ["light", true, "light", null],
    ["midnight", false, "dark", "midnight"],
    ["aurora", false, "dark", "aurora"],
    ["ember", false, "dark", "ember"],
    ["amethyst", false, "dark", "amethyst"],
    ["sakura", true, "light", "sakura"],
  ] as const)("%s on a %s system: ground %s, palette %s", (mode, systemDark, ground, palette) => {
    const resolved = groundOf(mode, systemDark);
    expect(resolved).toBe(ground);
    expect(themeAttributes(mode, resolved)).toEqual({ theme: ground, palette });
  });

  it("lists the seven palettes in order", () => {
    expect(PALETTES.map((p) => `${p.id}:${p.name}`)).toEqual([
      "dark:Ink",
      "light:Paper",
      "midnight:Midnight",
      "aurora:Aurora",
      "ember:Ember",
      "amethyst:Amethyst",
      "sakura:Sakura",
    ]);
  });
});

describe("nextThemeToggle", () => {
  it.each([
    // mode, resolved, remembered -> next, cameFrom
    ["midnight", "dark", null, "light", "midnight"],
    ["light", "light", "midnight", "midnight", null],
    ["system", "dark", null, "light", null],
    ["system", "light", null, "dark", null],
    ["dark", "dark", null, "light", null],
    ["light", "light", null, "dark", null],
    ["sakura", "light", null, "dark", "sakura"],
    ["dark", "dark", "ember", "ember", null],
  ] as const)("from %s (%s, remembered %s) goes to %s, remembering %s", (mode, resolved, remembered, next, cameFrom) => {
    expect(nextThemeToggle(mode, resolved, remembered)).toEqual({ next, cameFrom });
  });

  it("a round trip from a palette comes back to it", () => {
    const first = nextThemeToggle("midnight", "dark", null);
    const second = nextThemeToggle(first.next, groundOf(first.next, false), first.cameFrom);
    expect(second.next).toBe("midnight");
  });
});
