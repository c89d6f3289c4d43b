import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPageActivity, type PageActivity, type PageSignals } from "@/features/window/pageActivity";
import type { RiveModule } from "./animationRuntime";
import { makeFakeRuntime } from "./fakeRuntime";
import { STILL_SETTLE_MS } from "./mascotMoods";
import { animateChange, drawChangeSoon, useHeldMotion, useRiveCanvas } from "./useRiveCanvas";

function Animated({ mod, hold, change }: { mod: RiveModule; hold: boolean; change: number }) {
  const { canvasRef, rive } = useRiveCanvas(mod, { src: "/rive/test.riv", stateMachine: "Machine", resizeAgainAfterMs: 380 });
  useHeldMotion(rive, "Machine", hold, change);
  return <canvas ref={canvasRef} />;
}

type Fake = ReturnType<typeof makeFakeRuntime>;
interface Scene {
  rive: () => Fake["instances"][number];
  setActive: (active: boolean) => void;
  show: (hold: boolean, change: number) => void;
}

// Each step is something that may restart the runtime's frame loop, or the page turning inactive.
const load = (s: Scene) => act(() => s.rive().load());
const inactive = (s: Scene) => s.setActive(false);
const resizes = () => act(() => vi.advanceTimersByTime(400));
const settles = () => act(() => vi.advanceTimersByTime(STILL_SETTLE_MS));
const changes = (s: Scene) => s.show(true, 2);
const letsGo = (s: Scene) => s.show(false, 1);

describe("useRiveCanvas on an inactive page", () => {
  let fake: Fake;
  let watcher: PageActivity;
  let scene: Scene;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    fake = makeFakeRuntime();
    const state = { active: true, notify: () => undefined as void };
    const signals: PageSignals = {
      visible: () => true,
      focused: () => state.active,
      watch(onChange) {
        state.notify = onChange;
        return () => undefined;
      },
    };
    watcher = startPageActivity(true, signals);
    const mod = fake.module as unknown as RiveModule;
    const view = render(<Animated mod={mod} hold={false} change={1} />);
    scene = {
      rive: () => fake.instances[0],
      setActive: (active) =>
        act(() => {
          state.active = active;
          state.notify();
        }),
      show: (hold, change) => view.rerender(<Animated mod={mod} hold={hold} change={change} />),
    };
  });

  afterEach(() => {
    watcher.stop();
    vi.useRealTimers();
  });

  it.each([
    ["loads after the page went inactive", [inactive, load, resizes]],
    ["is resized after the page went inactive", [load, inactive, resizes]],
    ["is resized before its first frame, the page inactive", [load, inactive]],
    ["is shown a change after the page went inactive", [load, resizes, inactive, changes, settles]],
    ["stops holding still after the page went inactive", [load, changes, settles, inactive, letsGo]],
  ] as const)("draws no more once it %s, and again when the page is active", async (_, steps) => {
    for (const step of steps) step(scene);
    // The runtime's draw right after loading comes in the same task as its callback.
    await act(() => Promise.resolve());
    const rive = scene.rive();
    expect(rive.rendering).toBe(false);
    resizes();
    expect(rive.rendering).toBe(false);
    scene.setActive(true);
    expect(rive.rendering).toBe(true);
  });

  it("asks for no animation frame to size its surface while the page is inactive", () => {
    const frames = vi.spyOn(window, "requestAnimationFrame");
    inactive(scene);
    load(scene);
    resizes();
    expect(frames).not.toHaveBeenCalled();
  });
});

describe("useRiveCanvas for what keeps time", () => {
  function Timekeeper({ mod, keepsTime }: { mod: RiveModule; keepsTime: boolean }) {
    const { canvasRef } = useRiveCanvas(mod, { src: "/rive/test.riv", stateMachine: "Machine", keepsTime });
    return <canvas ref={canvasRef} />;
  }

  it.each([
    ["keeps time", true, { focused: false, visible: true }, true],
    ["keeps time", true, { focused: false, visible: false }, false],
    ["is decoration", false, { focused: false, visible: true }, false],
    ["is decoration", false, { focused: true, visible: true }, true],
  ] as const)("an instance that %s (%s), on a page %j, draws: %s", async (_, keepsTime, page, draws) => {
    const state = { focused: true, visible: true };
    let changed = () => undefined as void;
    const watcher = startPageActivity(true, {
      visible: () => state.visible,
      focused: () => state.focused,
      watch: (f) => ((changed = f), () => undefined),
    });
    try {
      const fake = makeFakeRuntime();
      render(<Timekeeper mod={fake.module as unknown as RiveModule} keepsTime={keepsTime} />);
      act(() => fake.instances[0].load());
      await act(() => Promise.resolve());
      act(() => {
        Object.assign(state, page);
        changed();
      });
      await act(() => Promise.resolve());
      expect(fake.instances[0].rendering).toBe(draws);
    } finally {
      watcher.stop();
    }
  });
});

describe("drawing on demand", () => {
  type FakeRive = ReturnType<typeof makeFakeRuntime>["instances"][number];
  function settledInstance(): FakeRive {
    const fake = makeFakeRuntime();
    const rive = new fake.module.Rive({});
    rive.isSettled = true;
    return rive;
  }
  const asRive = (rive: FakeRive) => rive as unknown as Parameters<typeof drawChangeSoon>[0];

  it("a settled instance draws a change once, after the task's writes, and its loop stays off", async () => {
    const rive = settledInstance();
    drawChangeSoon(asRive(rive));
    drawChangeSoon(asRive(rive));
    expect(rive.draws).toHaveLength(0);
    await Promise.resolve();
    expect(rive.draws).toHaveLength(1);
    expect(rive.rendering).toBe(false);
  });

  it.each([
    ["in a later task", true],
    ["in the task of the drawn change", false],
  ])("a change to play out %s gets the loop back", async (_, later) => {
    const rive = settledInstance();
    drawChangeSoon(asRive(rive));
    if (later) await Promise.resolve();
    animateChange(asRive(rive));
    await Promise.resolve();
    expect(rive.rendering).toBe(true);
    // Until it settles and draws on demand again.
    drawChangeSoon(asRive(rive));
    await Promise.resolve();
    expect(rive.rendering).toBe(false);
  });
});
