import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// Every style sheet and component of the page, as text.
function sources(dir: string, out: Map<string, string> = new Map()): Map<string, string> {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.(css|tsx)$/.test(name) && !/\.test\./.test(name)) out.set(path, readFileSync(path, "utf8"));
  }
  return out;
}

const files = sources(join(__dirname, ".."));
const css = [...files].filter(([path]) => path.endsWith(".css"));
const allCss = css.map(([, text]) => text).join("\n");

function keyframes(name: string): string {
  const at = allCss.indexOf(`@keyframes ${name} {`);
  expect(at, `@keyframes ${name}`).toBeGreaterThanOrEqual(0);
  let depth = 0;
  for (let i = allCss.indexOf("{", at); i < allCss.length; i++) {
    if (allCss[i] === "{") depth++;
    if (allCss[i] === "}" && --depth === 0) return allCss.slice(at, i + 1);
  }
  return "";
}

// Rules whose animation never ends: [selector, keyframes name, uses steps()].
const endless: [string, string, boolean][] = [];
for (const [, text] of css) {
  for (const match of text.matchAll(/([^{}]+)\{([^{}]*animation:\s*([\w-]+)[^;{}]*\binfinite\b[^{}]*)\}/g)) {
    endless.push([match[1].trim().split("\n").at(-1)!.trim(), match[3], /steps\(/.test(match[2])]);
  }
}
const paused = allCss.slice(allCss.indexOf(':root[data-motion="paused"]'));
const pausedRule = paused.slice(0, paused.indexOf("animation-play-state: paused"));

// The bodies of every "@media (prefers-reduced-motion: reduce)" block.
function reducedMotionBlocks(): string[] {
  const blocks: string[] = [];
  for (const match of allCss.matchAll(/@media\s*\(prefers-reduced-motion:\s*reduce\)\s*\{/g)) {
    let depth = 1;
    const start = match.index! + match[0].length;
    let i = start;
    for (; i < allCss.length && depth > 0; i++) {
      if (allCss[i] === "{") depth++;
      if (allCss[i] === "}") depth--;
    }
    blocks.push(allCss.slice(start, i - 1));
  }
  return blocks;
}

describe("reduced motion", () => {
  // The tracking dot's pulse and the clock's keyframes keep running; the style sheet stops only other motions.
  it.each([".hl-status", ".hl-clock"])("does not stop %s", (selector) => {
    expect(reducedMotionBlocks().length).toBeGreaterThan(0);
    for (const block of reducedMotionBlocks()) expect(block).not.toContain(selector);
  });
});

describe("endless animations", () => {
  it("are found in the style sheets", () => {
    expect(endless.length).toBeGreaterThan(3);
  });

  it.each(endless)("%s (%s) changes only opacity or transform, or moves in steps", (_selector, name, stepped) => {
    if (stepped) return;
    const properties = [...keyframes(name).matchAll(/([\w-]+)\s*:/g)].map((m) => m[1]);
    expect(properties.filter((p) => p !== "opacity" && p !== "transform")).toEqual([]);
  });

  // Shown all day while a timer runs: each changed frame costs a repaint in
  // software, so these change a few times a second instead of at display rate.
  it.each([".hl-status[data-running] i::before", ".hl-rail i[data-head]"])("%s, on the tracking screen, moves in steps", (selector) => {
    const rule = endless.find(([found]) => found === selector);
    expect(rule, selector).toBeDefined();
    expect(rule![2]).toBe(true);
  });

  // Each separate instant a pulse steps at costs a frame in software: one step a half period (bright, dim)
  // puts every step of both on the 0.4 s beat they share with the even seconds of the per-second tick.
  it.each([
    [".hl-status[data-running] i::before", "hl-pulse 2.4s"],
    [".hl-rail i[data-head]", "hl-head 1.6s"],
  ])("%s steps once a half period (%s)", (selector, named) => {
    const rule = allCss.match(new RegExp(`${selector.replace(/[[\]().]/g, "\\$&")}\\s*\\{([^}]*)\\}`));
    expect(rule, selector).not.toBeNull();
    expect(rule![1]).toMatch(new RegExp(`animation:\\s*${named.replace(".", "\\.")} steps\\(1\\) infinite`));
  });

  it.each(endless)("%s pauses while the window is unfocused or hidden", (selector) => {
    expect(pausedRule).toContain(selector);
  });

  it("in components carry the class that pauses them", () => {
    for (const [path, text] of files) {
      if (!path.endsWith(".tsx")) continue;
      for (const match of text.matchAll(/animation:[^\n]*infinite[^\n]*/g)) {
        const around = text.slice(Math.max(0, match.index! - 400), match.index! + 200);
        expect(around, path).toContain("hl-endless");
      }
    }
  });
});
