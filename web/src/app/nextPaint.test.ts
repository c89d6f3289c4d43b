import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterNextPaint, PAINT_WAIT_LIMIT_MS } from "./nextPaint";

let frames: FrameRequestCallback[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  frames = [];
  vi.spyOn(globalThis, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
});

afterEach(() => {
  vi.useRealTimers();
  Reflect.deleteProperty(document, "fonts");
});

function tracked(promise: Promise<void>): { done: boolean } {
  const state = { done: false };
  void promise.then(() => {
    state.done = true;
  });
  return state;
}

async function runFrame(): Promise<void> {
  const callback = frames.shift();
  expect(callback).toBeDefined();
  callback?.(0);
  await vi.advanceTimersByTimeAsync(0);
}

function fontsLoading(): () => void {
  let loaded!: () => void;
  const ready = new Promise<void>((resolve) => {
    loaded = resolve;
  });
  Object.defineProperty(document, "fonts", { value: { ready }, configurable: true });
  return loaded;
}

describe("afterNextPaint", () => {
  it("waits for a frame, the fonts that frame asked for and the frame after them", async () => {
    const loaded = fontsLoading();
    const state = tracked(afterNextPaint());
    await vi.advanceTimersByTimeAsync(0);
    expect(state.done).toBe(false);

    await runFrame();
    expect(state.done).toBe(false);
    expect(frames).toHaveLength(0);

    loaded();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.done).toBe(false);
    await runFrame();
    expect(state.done).toBe(true);
  });

  it("needs no font wait where the page has no font set", async () => {
    const state = tracked(afterNextPaint());
    await runFrame();
    await runFrame();
    expect(state.done).toBe(true);
  });

  it("goes on without a paint once the limit has passed, as a hidden page draws none", async () => {
    const state = tracked(afterNextPaint());
    await vi.advanceTimersByTimeAsync(PAINT_WAIT_LIMIT_MS - 1);
    expect(state.done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(state.done).toBe(true);
  });

  it("asks for no more frames once it has gone on without one", async () => {
    const loaded = fontsLoading();
    const state = tracked(afterNextPaint());
    await vi.advanceTimersByTimeAsync(PAINT_WAIT_LIMIT_MS);
    expect(state.done).toBe(true);
    // The frame asked for before the limit comes (a hidden page's comes once it shows), then its fonts.
    await runFrame();
    loaded();
    await vi.advanceTimersByTimeAsync(0);
    expect(frames).toHaveLength(0);
  });
});
