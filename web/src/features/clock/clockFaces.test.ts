import { describe, expect, it } from "vitest";
import { classicAngles, clockColors, clockParts, clockStatus, dialArc, handStepsPerSecond, handValues, MAX_HAND_STEPS, litParts, readClockFace, slideClass, stepFace } from "./clockFaces";

describe("clock face rules", () => {
  it.each([
    ["no tip", 0, 1],
    ["a tip that crosses under a pixel a second", 9, 1],
    ["a tip that crosses two pixels a second, on the beat's grid", 19, 5],
    ["the classic hand on a 360 px canvas (6.6 px a second)", 63, 5],
    ["the dial's arc on a wide canvas (8.4 px a second)", 80, 10],
    ["the classic hand on a 2× screen (13.2 px a second)", 126, 15],
    ["a huge tip", 100_000, MAX_HAND_STEPS],
  ])("hand steps a second for %s (%s px): %s", (_, tipPx, steps) => {
    expect(handStepsPerSecond(tipPx)).toBe(steps);
  });

  it.each([
    [null, "digital"],
    ["analog", "analog"],
    ["sundial", "digital"],
    ["", "digital"],
  ])("stored %s reads as %s", (stored, face) => {
    if (stored !== null) localStorage.setItem("hourlooms_clock_face", stored);
    expect(readClockFace()).toBe(face);
  });

  it.each([
    ["digital", -1, "dial"],
    ["dial", 1, "digital"],
    ["flip", 1, "analog"],
    ["analog", -1, "flip"],
  ] as const)("%s stepped %d is %s", (from, step, to) => {
    expect(stepFace(from, step)).toBe(to);
  });

  it.each([
    [0, false, "00", "00", "00", "AWAITING"],
    [125, false, "00", "02", "05", "PAUSED"],
    [3661.7, true, "01", "01", "01", "TRACKING"],
    [360000, true, "100", "00", "00", "TRACKING"],
    [-5, false, "00", "00", "00", "AWAITING"],
  ])("%s s (running %s) reads %s:%s:%s, %s", (elapsed, running, hh, mm, ss, status) => {
    const p = clockParts(elapsed);
    expect([p.hh, p.mm, p.ss]).toEqual([hh, mm, ss]);
    expect(clockStatus(running, p.f)).toBe(status);
  });

  it.each([
    [0, false, { h: false, m: false, s: false }],
    [0, true, { h: false, m: false, s: true }],
    [125, false, { h: false, m: true, s: true }],
    [3600, false, { h: true, m: true, s: true }],
  ])("lit parts at %s s running %s", (f, running, lit) => {
    expect(litParts(f, running)).toEqual(lit);
  });

  it("hand values sweep as fractions of a turn", () => {
    const v = handValues(59.6);
    expect(v.secT).toBeCloseTo(59.6 / 60);
    expect(v.secA).toBeCloseTo((59.6 / 60) * 2 * Math.PI);
    expect(v.minT).toBeCloseTo(59.6 / 3600);
    const h = handValues(3 * 3600 + 1800);
    expect(h.hourA).toBeCloseTo((3.5 / 12) * 2 * Math.PI);
    expect(h.minT).toBeCloseTo(0.5);
    expect(h.secT).toBe(0);
  });

  it("classic hands and dial arc", () => {
    expect(classicAngles(100 * 3600).hour).toBe(120);
    expect(classicAngles(3600 + 30 * 60 + 15)).toEqual({ minute: 180, hour: 45, second: 90 });
    expect(dialArc(0)).toBe(4);
    expect(dialArc(30)).toBeCloseTo(163.5);
  });

  it("takes six-digit theme colours and skips every other form", () => {
    const values: Record<string, string> = {
      "--foreground": " #17181c ",
      "--text-muted": "#8E897C",
      "--primary": "oklch(0.7 0.1 90)",
      "--warning": "#fff",
      "--surface-inset": "#111216",
      "--background": "#f2f1ea",
      "--border": "",
    };
    const read = (name: string) => values[name] ?? "";
    expect(clockColors(read, "light")).toEqual({ ink: 0xff17181c, dim: 0xff8e897c, panel: 0xfff2f1ea });
    expect(clockColors(read, "dark").panel).toBe(0xff111216);
  });

  it.each([
    [null, 0, undefined],
    ["L", 1, "hl-slideLA"],
    ["R", 2, "hl-slideRB"],
    ["R", 3, "hl-slideRA"],
  ] as const)("slide %s after %d switches is %s", (dir, n, cls) => {
    expect(slideClass(dir, n)).toBe(cls);
  });
});
