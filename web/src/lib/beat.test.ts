import { describe, expect, it } from "vitest";
import { TICK_LAG_MS, tickAtOrBefore, untilNextTick } from "./beat";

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

describe("tickAtOrBefore", () => {
  it.each([
    [TICK_LAG_MS, TICK_LAG_MS],
    [TICK_LAG_MS + 999, TICK_LAG_MS],
    [1000 + TICK_LAG_MS, 1000 + TICK_LAG_MS],
    [1000 + TICK_LAG_MS - 0.5, TICK_LAG_MS],
    [0, TICK_LAG_MS - 1000],
  ])("the tick of %d ms of the timeline is at %d ms", (at, tick) => {
    expect(tickAtOrBefore(at)).toBeCloseTo(tick, 6);
  });
});
