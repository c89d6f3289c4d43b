import { afterEach, describe, expect, it } from "vitest";
import { alignPulses, keepPulsesOnBeat, type BeatAnimation } from "./pulseBeat";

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
