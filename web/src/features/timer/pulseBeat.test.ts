import { afterEach, describe, expect, it } from "vitest";
import { alignPulses, beatSteps, keepPulsesOnBeat, TICK_LAG_MS, untilNextTick, type BeatAnimation } from "./pulseBeat";

function animation(name: string, easing: string, playState = "running", startTime: number | null = 1234.5): BeatAnimation {
  return { animationName: name, playState, startTime, effect: { getKeyframes: () => [{ easing }, { easing }, { easing: "linear" }] } };
}

describe("alignPulses", () => {
  it.each([
    ["a running stepped dot pulse", animation("hl-pulse", "steps(1)"), 0],
    ["a running stepped head pulse", animation("hl-head", "steps(1, end)"), 0],
    ["a pulse whose single step is written as a keyword", animation("hl-head", "step-end"), 0],
    ["a paused pulse, which a new start would set playing", animation("hl-head", "steps(1)", "paused"), 1234.5],
    ["a smooth pulse (the mood face's), which would jump", animation("hl-pulse", "ease-in-out"), 1234.5],
    ["another screen's stepped blink", animation("hud-blink", "steps(2)"), 1234.5],
    ["a pulse still waiting for its start", animation("hl-pulse", "steps(1)", "running", null), 0],
  ])("%s", (_name, found, startTime) => {
    alignPulses([found]);
    expect(found.startTime).toBe(startTime);
  });

  it("says whether any pulse moved", () => {
    const pulses = [animation("hl-pulse", "steps(1)"), animation("hl-head", "steps(1)")];
    expect(alignPulses(pulses)).toBe(true);
    expect(alignPulses(pulses)).toBe(false);
  });
});

function timed(name: string, duration: number, playState = "running", startTime: number | null = 0, easing = "steps(1)"): BeatAnimation {
  return { ...animation(name, easing, playState, startTime), effect: { getKeyframes: () => [{ easing }], getTiming: () => ({ duration }) } };
}

describe("beatSteps", () => {
  const lag = TICK_LAG_MS;
  it.each([
    ["the dot's 2.4 s pulse steps every 1.2 s", [timed("hl-pulse", 2400)], 5000, 8000, [6000 + lag, 7200 + lag]],
    ["the head's 1.6 s pulse steps every 0.8 s", [timed("hl-head", 1600)], 5000, 6000, [5600 + lag]],
    ["both, an instant they share counted once", [timed("hl-pulse", 2400), timed("hl-head", 1600)], 4000, 5000, [4000 + lag, 4800 + lag]],
    ["a step at the first instant itself is not after it", [timed("hl-head", 1600)], 4000 + lag, 4800 + lag, []],
    ["a paused pulse does not step", [timed("hl-head", 1600, "paused")], 5000, 6000, []],
    ["a pulse off the beat is not known", [timed("hl-head", 1600, "running", 17)], 5000, 6000, []],
    ["a smooth pulse changes on every frame", [timed("hl-pulse", 2400, "running", 0, "ease-in-out")], 5000, 8000, []],
    ["another screen's blink", [timed("hud-blink", 1600)], 5000, 6000, []],
  ])("%s", (_name, animations, from, to, steps) => {
    expect(beatSteps(from, to, animations)).toEqual(steps);
  });
});

describe("untilNextTick", () => {
  it.each([
    [0, TICK_LAG_MS],
    [TICK_LAG_MS - 0.5, 0.5],
    [TICK_LAG_MS, 1000],
    [TICK_LAG_MS + 3, 997],
    [640, 362],
    [59_999, 3],
    [60_000 + TICK_LAG_MS + 999, 1],
  ])("at %d ms of the timeline the tick is %d ms away", (at, wait) => {
    expect(untilNextTick(at)).toBeCloseTo(wait, 6);
  });
});

describe("keepPulsesOnBeat", () => {
  let stop: () => void = () => undefined;
  afterEach(() => {
    stop();
    document.documentElement.removeAttribute("data-motion");
    delete (document as { getAnimations?: unknown }).getAnimations;
  });

  it("aligns the pulses now, when one starts and when paused motion resumes", async () => {
    let animations: BeatAnimation[] = [animation("hl-pulse", "steps(1)")];
    (document as { getAnimations?: () => BeatAnimation[] }).getAnimations = () => animations;
    stop = keepPulsesOnBeat(document);
    expect(animations[0].startTime).toBe(0);

    // A new head cell starts its pulse.
    animations = [...animations, animation("hl-head", "steps(1)")];
    document.dispatchEvent(new Event("animationstart"));
    expect(animations[1].startTime).toBe(0);

    // Held while the window was unfocused, the pulse resumes shifted by the time it was held.
    document.documentElement.setAttribute("data-motion", "paused");
    await Promise.resolve();
    animations[0].startTime = 8_000;
    document.documentElement.removeAttribute("data-motion");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(animations[0].startTime).toBe(0);

    // Once stopped, nothing is moved any more.
    stop();
    animations[1].startTime = 9_000;
    document.dispatchEvent(new Event("animationstart"));
    expect(animations[1].startTime).toBe(9_000);
  });
});
