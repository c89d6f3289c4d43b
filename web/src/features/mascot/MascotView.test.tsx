import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { startPageActivity, type PageSignals } from "@/features/window/pageActivity";
import { useThemeStore } from "@/theme/themeStore";
import { makeFakeRuntime } from "./fakeRuntime";
import { BLINK_EVERY_MS, keystrokeFires, MASCOT_MOODS, mascotMoodIndex } from "./mascotMoods";

const runtime = vi.hoisted(() => ({ current: null as unknown, reduced: false, fail: false }));
vi.mock("./animationRuntime", async (original) => ({
  ...(await original<typeof import("./animationRuntime")>()),
  loadAnimationRuntime: () => (runtime.fail ? Promise.reject(new Error("offline")) : Promise.resolve(runtime.current)),
  prefersReducedMotion: () => runtime.reduced,
}));

const { MascotView } = await import("./MascotView");
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

let fake: ReturnType<typeof makeFakeRuntime>;
beforeEach(() => {
  fake = makeFakeRuntime({ inputs: { mood: 0, gaze: 50, key: undefined } });
  runtime.current = fake.module;
  runtime.reduced = false;
  runtime.fail = false;
  useThemeStore.setState({ mode: "light", resolved: "light" });
});

describe("mascot rules", () => {
  it.each([
    ["base", 0],
    ["hello", 1],
    ["confused", 21],
    ["watch", 30],
    ["nope", -1],
  ])("mood %s is input value %d", (name, value) => {
    expect(mascotMoodIndex(name)).toBe(value);
  });

  it("has 31 moods", () => expect(MASCOT_MOODS).toHaveLength(31));

  it.each([
    [0, 1, true],
    [1, 2, true],
    [undefined, 5, false],
    [5, 3, false],
    [4, 4, false],
    [3, undefined, false],
  ])("keystrokes %s → %s fires: %s", (a, b, fires) => {
    expect(keystrokeFires(a, b)).toBe(fires);
  });
});

describe("MascotView", () => {
  it("loads the ground's file with the Mascot machine and writes mood and gaze once loaded", async () => {
    const { rerender } = render(<MascotView mood="confused" gaze={20} />);
    await flush();
    const [rive] = fake.instances;
    expect(rive.options).toMatchObject({ src: "/rive/mira-mascot.riv", stateMachine: "Mascot", autoplay: true });
    expect(rive.input("mood").writes).toEqual([]);
    act(() => rive.load());
    expect(rive.input("mood").value).toBe(21);
    expect(rive.input("gaze").value).toBe(20);
    rerender(<MascotView mood="unknown-mood" gaze={80} />);
    expect(rive.input("mood").value).toBe(-1);
    expect(rive.input("gaze").writes).toEqual([20, 80]);
  });

  it("fires the key trigger only on increases between defined counts", async () => {
    const onLoad = vi.fn();
    const { rerender } = render(<MascotView onLoad={onLoad} />);
    await flush();
    const [rive] = fake.instances;
    act(() => rive.load());
    expect(onLoad).toHaveBeenCalledTimes(1);
    for (const k of [5, 6, 7, 3, 3]) rerender(<MascotView keystrokes={k} onLoad={onLoad} />);
    // none → 5 nothing, 5 → 6 and 6 → 7 fire, 7 → 3 and 3 → 3 nothing
    expect(rive.input("key").fired).toBe(2);
  });

  it("rebuilds from the dark file when the ground changes, releasing the old instance", async () => {
    render(<MascotView />);
    await flush();
    act(() => useThemeStore.setState({ mode: "midnight", resolved: "dark" }));
    expect(fake.instances.map((r) => r.options.src)).toEqual(["/rive/mira-mascot.riv", "/rive/mira-mascot-dark.riv"]);
    expect(fake.instances[0].cleaned).toBe(true);
  });

  it("under reduced motion moves for 450 ms after a mood change, then holds", async () => {
    vi.useFakeTimers();
    runtime.reduced = true;
    const { rerender } = render(<MascotView mood="base" />);
    await act(async () => {
      await vi.runOnlyPendingTimersAsync();
    });
    const [rive] = fake.instances;
    act(() => rive.load());
    rerender(<MascotView mood="win" />);
    expect(rive.played.length).toBeGreaterThan(0);
    const pausedBefore = rive.paused.length;
    act(() => vi.advanceTimersByTime(449));
    expect(rive.paused.length).toBe(pausedBefore);
    act(() => vi.advanceTimersByTime(1));
    expect(rive.paused).toContain("Mascot");
    vi.useRealTimers();
  });

  it("keeps an empty 6:5 box when the runtime cannot load", async () => {
    runtime.fail = true;
    const { getByTestId } = render(<MascotView mood="oops" className="w-[156px]" />);
    await flush();
    const box = getByTestId("mascot");
    expect(box.className).toContain("aspect-[6/5]");
    expect(box.querySelector("canvas")).toBeNull();
    expect(fake.instances).toHaveLength(0);
  });
});

describe("MascotView drawing", () => {
  function fakeSignals(visible: boolean, focused: boolean) {
    const state = { visible, focused, notify: () => undefined as void };
    const signals: PageSignals = {
      visible: () => state.visible,
      focused: () => state.focused,
      watch(onChange) {
        state.notify = onChange;
        return () => undefined;
      },
    };
    const set = (next: Partial<typeof state>) => act(() => {
      Object.assign(state, next);
      state.notify();
    });
    return { signals, set };
  }

  it("lets its frame loop settle when the state machine has nothing to animate", async () => {
    render(<MascotView />);
    await flush();
    expect(fake.instances[0].options).toMatchObject({ enableSettling: true });
  });

  it("stops drawing while the window is hidden or unfocused and draws again when it comes back", async () => {
    const { signals, set } = fakeSignals(true, true);
    const watcher = startPageActivity(true, signals);
    try {
      render(<MascotView />);
      await flush();
      const [rive] = fake.instances;
      act(() => rive.load());
      expect(rive.rendering).toBe(true);
      set({ focused: false });
      expect(rive.rendering).toBe(false);
      set({ focused: true });
      expect(rive.rendering).toBe(true);
      set({ visible: false });
      expect(rive.rendering).toBe(false);
      expect(document.documentElement.getAttribute("data-motion")).toBe("paused");
    } finally {
      watcher.stop();
    }
    expect(document.documentElement.hasAttribute("data-motion")).toBe(false);
  });

  it.each([
    ["shown and focused", { visible: true, focused: true }, false, true],
    ["unfocused", { visible: true, focused: false }, false, false],
    ["hidden", { visible: false, focused: false }, false, false],
    ["shown and focused, motion reduced", { visible: true, focused: true }, true, false],
  ] as const)("blinks every few seconds only while the page may move: %s", async (_, page, reduced, blinks) => {
    fake = makeFakeRuntime({ inputs: { mood: 0, gaze: 50, key: undefined, blink: undefined } });
    runtime.current = fake.module;
    runtime.reduced = reduced;
    const { signals, set } = fakeSignals(true, true);
    const watcher = startPageActivity(true, signals);
    vi.useFakeTimers();
    try {
      render(<MascotView />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      const [rive] = fake.instances;
      act(() => rive.load());
      set(page);
      act(() => vi.advanceTimersByTime(3 * BLINK_EVERY_MS));
      expect(rive.input("blink").fired).toBe(blinks ? 3 : 0);
    } finally {
      vi.useRealTimers();
      watcher.stop();
    }
  });

  it("in a window that never takes the focus, stops only when hidden", async () => {
    const { signals, set } = fakeSignals(true, false);
    const watcher = startPageActivity(false, signals);
    try {
      render(<MascotView />);
      await flush();
      const [rive] = fake.instances;
      act(() => rive.load());
      expect(rive.rendering).toBe(true);
      set({ visible: false });
      expect(rive.rendering).toBe(false);
    } finally {
      watcher.stop();
    }
  });
});
