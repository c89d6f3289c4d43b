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

let fake: ReturnType<typeof makeFakeRuntime>;
beforeEach(() => {
  fake = makeFakeRuntime({ viewModel: ["hh", "mm", "ss", "secA", "secT", "minA", "hourA", "minT", "running", "status"] });
  runtime.current = fake.module;
});

async function mountLoaded(props: { elapsed: number; running: boolean }) {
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

  it("the sweeping hands stop while the window is unfocused", async () => {
    let focused = true;
    let changed = () => undefined as void;
    const signals: PageSignals = { visible: () => true, focused: () => focused, watch: (f) => ((changed = f), () => undefined) };
    const watcher = startPageActivity(true, signals);
    const frames = vi.spyOn(window, "requestAnimationFrame");
    vi.useFakeTimers();
    try {
      await mountLoaded({ elapsed: 10, running: true });
      const sweeping = frames.mock.calls.length;
      expect(sweeping).toBeGreaterThan(0);
      act(() => {
        focused = false;
        changed();
      });
      const before = frames.mock.calls.length;
      act(() => vi.advanceTimersByTime(1000));
      expect(frames.mock.calls.length).toBe(before);
    } finally {
      vi.useRealTimers();
      watcher.stop();
    }
  });
});
