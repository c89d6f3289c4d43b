import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { makeFakeRuntime } from "@/features/mascot/fakeRuntime";
import { startPageActivity, type PageSignals } from "@/features/window/pageActivity";

const runtime = vi.hoisted(() => ({ current: null as unknown }));
vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => Promise.resolve(runtime.current),
  prefersReducedMotion: () => false,
}));
const { ClockCanvas } = await import("./ClockCanvas");
import { faceById, handStepsPerSecond, type ClockFaceId } from "./clockFaces";
import { BEAT_STEP_MS, untilNextTick } from "@/lib/beat";

let fake: ReturnType<typeof makeFakeRuntime>;
beforeEach(() => {
  fake = makeFakeRuntime({ viewModel: ["hh", "mm", "ss", "secA", "secT", "minA", "hourA", "minT", "running", "status"] });
  runtime.current = fake.module;
});

/** Mounts on the page's tick when the clock is fake, as the ticker changes the count there. */
async function mountLoaded(props: { elapsed: number; running: boolean; face?: ClockFaceId }) {
  if (vi.isFakeTimers()) act(() => vi.advanceTimersByTime(untilNextTick(performance.now())));
  const view = render(<ClockCanvas face="digital" onLive={() => undefined} {...props} />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  const [rive] = fake.instances;
  act(() => rive.load());
  return { ...view, rive };
}

describe("ClockCanvas motion", () => {
  it("a stopped clock is drawn after each change and then held; a start plays it on", async () => {
    vi.useFakeTimers();
    try {
      const { rive, rerender } = await mountLoaded({ elapsed: 125, running: false });
      act(() => vi.advanceTimersByTime(450));
      expect(rive.paused).toEqual(["Clock"]);
      rerender(<ClockCanvas face="digital" onLive={() => undefined} elapsed={125} running />);
      expect(rive.played.at(-1)).toBe("Clock");
      const played = rive.played.length;
      act(() => vi.advanceTimersByTime(2000));
      expect(rive.paused).toEqual(["Clock"]);
      expect(rive.played.length).toBe(played);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a settled running clock draws each change at once, after all its writes, and keeps its frame loop off", true],
    ["an unsettled clock leaves its changes to its frame loop", false],
  ])("%s", async (_name, settled) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    try {
      const { rive, rerender } = await mountLoaded({ elapsed: 10, running: true, face: "analog" });
      // The first resize is a draw of its own.
      await act(async () => {
        await vi.advanceTimersByTimeAsync(100);
      });
      rive.isSettled = settled;
      const writes = () => [...rive.properties.values()].reduce((n, p) => n + p.writes.length, 0);
      for (const elapsed of [11, 12]) {
        const drawn = rive.draws.length;
        rerender(<ClockCanvas face="analog" onLive={() => undefined} elapsed={elapsed} running />);
        await act(() => Promise.resolve());
        // The second's digits and hands in one draw, with nothing written after it.
        expect(rive.draws.length).toBe(settled ? drawn + 1 : drawn);
        if (settled) expect(rive.draws.at(-1)).toBe(writes());
        expect(rive.rendering).toBe(!settled);
        const before = rive.draws.length;
        await act(async () => {
          await vi.advanceTimersByTimeAsync(400);
        });
        expect(rive.draws.length > before).toBe(settled);
        if (settled) expect(rive.draws.at(-1)).toBe(writes());
        expect(rive.rendering).toBe(!settled);
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["focused", { focused: true, visible: true }, { sweeps: true, drawn: true }],
    ["unfocused, still seen", { focused: false, visible: true }, { sweeps: false, drawn: true }],
    ["hidden", { focused: false, visible: false }, { sweeps: false, drawn: false }],
  ] as const)("while the window is %s, the hands sweep between the ticks: %o", async (_, page, expected) => {
    const state = { focused: true, visible: true };
    let changed = () => undefined as void;
    const signals: PageSignals = { visible: () => state.visible, focused: () => state.focused, watch: (f) => ((changed = f), () => undefined) };
    const watcher = startPageActivity(true, signals);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    try {
      const { rive, rerender } = await mountLoaded({ elapsed: 10, running: true, face: "analog" });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(100);
      });
      rive.isSettled = true;
      act(() => {
        Object.assign(state, page);
        changed();
      });
      await act(() => Promise.resolve());
      const secT = rive.properties.get("number:secT")!;
      const before = secT.writes.length;
      act(() => vi.advanceTimersByTime(500));
      expect(secT.writes.length > before).toBe(expected.sweeps);
      // Each whole second still moves the hands, and is drawn wherever the window can be seen.
      const drawn = rive.draws.length;
      rerender(<ClockCanvas face="analog" onLive={() => undefined} elapsed={11} running />);
      await act(() => Promise.resolve());
      expect(secT.value).toBeCloseTo(11 / 60, 6);
      expect(rive.draws.length > drawn).toBe(expected.drawn);
      expect(rive.rendering).toBe(false);
    } finally {
      vi.useRealTimers();
      watcher.stop();
    }
  });

  it.each([
    ["analog", true],
    ["dial", true],
    ["digital", false],
    ["flip", false],
    ["aura", false],
  ] as const)("running on %s, the hands step between the ticks as their tip crosses a pixel: %s", async (face, sweeps) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    let frames: ReturnType<typeof vi.spyOn> | undefined;
    try {
      const { rive, rerender } = await mountLoaded({ elapsed: 10, running: true, face });
      frames = vi.spyOn(window, "requestAnimationFrame");
      const secT = rive.properties.get("number:secT")!;
      // Without layout the canvas counts as the artboard's width, one pixel a unit.
      const steps = handStepsPerSecond(faceById(face).tip);
      const before = secT.writes.length;
      act(() => vi.advanceTimersByTime(500));
      if (sweeps) {
        expect(steps).toBeGreaterThan(1);
        expect(secT.value as number).toBeGreaterThan((10.5 - 1 / steps) / 60);
        expect(secT.value as number).toBeLessThanOrEqual(10.5 / 60);
      } else {
        expect(secT.writes.length).toBe(before);
        expect(secT.value).toBeCloseTo(10 / 60, 3);
      }
      // A late tick: the hands hold short of the next whole second, having stepped no more often than a pixel.
      act(() => vi.advanceTimersByTime(2500));
      expect(secT.value as number).toBeLessThan(11 / 60);
      expect(secT.writes.length - before).toBeLessThanOrEqual(steps);
      expect(frames).not.toHaveBeenCalled();
      // Each whole second sets the hands of that second.
      rerender(<ClockCanvas face={face} onLive={() => undefined} elapsed={11} running />);
      expect(secT.value).toBeCloseTo(11 / 60, 3);
    } finally {
      frames?.mockRestore();
      vi.useRealTimers();
    }
  });

  it.each([
    ["on the tick", 0, 0],
    ["650 ms after the tick, as after a start or a catch-up", 650, 800],
  ])("the hands step on the beat's grid when the count changes %s", async (_, changeAfterMs, firstStepMs) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    try {
      const { rive, rerender } = await mountLoaded({ elapsed: 9, running: true, face: "analog" });
      const secT = rive.properties.get("number:secT")!;
      act(() => vi.advanceTimersByTime(untilNextTick(performance.now()) + changeAfterMs));
      rerender(<ClockCanvas face="analog" onLive={() => undefined} elapsed={10} running />);
      // The change itself shows the new whole second.
      expect(secT.value).toBeCloseTo(10 / 60, 6);
      let at = changeAfterMs;
      for (let next = firstStepMs || BEAT_STEP_MS; next < 1000; next += BEAT_STEP_MS) {
        const before = secT.writes.length;
        act(() => vi.advanceTimersByTime(next - at - 1));
        expect(secT.writes.length).toBe(before);
        act(() => vi.advanceTimersByTime(1));
        at = next;
        expect(secT.writes.length).toBe(before + 1);
        expect(secT.value as number).toBeCloseTo((10 + (next - changeAfterMs) / 1000) / 60, 6);
      }
    } finally {
      vi.useRealTimers();
    }
  });
});
