import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPageActivity, type PageSignals } from "@/features/window/pageActivity";
import { useThemeStore } from "@/theme/themeStore";
import { makeFakeRuntime } from "./fakeRuntime";
import { TICK_LAG_MS } from "@/lib/beat";
import { BLINK_EVERY_S, BLINK_POSES, EYES_OPEN, EYES_SHUT, keystrokeFires, MASCOT_MOODS, mascotMoodIndex, untilNextBlink } from "./mascotMoods";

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
    [0, TICK_LAG_MS],
    [TICK_LAG_MS, 4000],
    [1234, 2768],
    [3000 + TICK_LAG_MS, 1000],
    [3999, 3],
    [4000 + TICK_LAG_MS - 0.5, 0.5],
    [10_000, 2002],
  ])("at %d ms of the timeline the next blink is %d ms away", (at, wait) => {
    expect(untilNextBlink(at)).toBeCloseTo(wait, 6);
  });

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

  /** A loaded mascot with a "blink" input on a fake clock, whose page activity the test sets. */
  async function blinkingMascot(reduced = false) {
    fake = makeFakeRuntime({ inputs: { mood: 0, gaze: 50, key: undefined, blink: EYES_OPEN } });
    runtime.current = fake.module;
    runtime.reduced = reduced;
    const { signals, set } = fakeSignals(true, true);
    const watcher = startPageActivity(true, signals);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    // Somewhere off the beat.
    vi.advanceTimersByTime(1234);
    const view = render(<MascotView />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const [rive] = fake.instances;
    act(() => rive.load());
    // The first frame and the sizing of the surface are drawn; then the machine has nothing left to animate.
    await act(() => vi.advanceTimersByTimeAsync(400));
    rive.isSettled = true;
    // The eyelid pose and the timeline at each draw.
    const drawn: [number, number | boolean][] = [];
    const draw = rive.drawFrame.bind(rive);
    rive.drawFrame = () => {
      drawn.push([performance.now(), rive.input("blink").value]);
      draw();
    };
    const after = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    stopBlinking = () => {
      vi.useRealTimers();
      watcher.stop();
    };
    return { rive, view, set, drawn, after };
  }
  let stopBlinking = () => undefined as void;
  afterEach(() => {
    stopBlinking();
    stopBlinking = () => undefined;
  });

  const blinks = (rive: ReturnType<typeof makeFakeRuntime>["instances"][number]) =>
    rive.input("blink").writes.filter((pose) => pose === EYES_SHUT).length;

  it.each([
    ["shown and focused", { visible: true, focused: true }, false, true],
    ["unfocused", { visible: true, focused: false }, false, false],
    ["hidden", { visible: false, focused: false }, false, false],
    ["shown and focused, motion reduced", { visible: true, focused: true }, true, false],
  ] as const)("blinks every few seconds only while the page may move: %s", async (_, page, reduced, blinking) => {
    const m = await blinkingMascot(reduced);
    m.set(page);
    await m.after(3 * BLINK_EVERY_S * 1000);
    expect(blinks(m.rive)).toBe(blinking ? 3 : 0);
  });

  it("a resting mascot blinks on the beat, drawing each pose once as it comes, with its frame loop off", async () => {
    const m = await blinkingMascot();
    const wait = untilNextBlink(performance.now());
    await m.after(wait - 1);
    expect(m.drawn).toEqual([]);
    await m.after(1);
    const start = performance.now();
    expect((start - TICK_LAG_MS) % (BLINK_EVERY_S * 1000)).toBe(0);
    await m.after(BLINK_POSES.at(-1)![0] + 1);
    expect(m.drawn).toEqual(BLINK_POSES.map(([at, pose]) => [start + at, pose]));
    expect(m.rive.rendering).toBe(false);
    // Nothing more until the next blink, a whole period later.
    const drawnAt = m.drawn.length;
    await m.after(BLINK_EVERY_S * 1000 - BLINK_POSES.at(-1)![0] - 2);
    expect(m.drawn.length).toBe(drawnAt);
    await m.after(2);
    expect(m.drawn.at(-1)).toEqual([start + BLINK_EVERY_S * 1000, BLINK_POSES[0][1]]);
    expect(m.rive.rendering).toBe(false);
  });

  it("a mascot still moving leaves the blink to its frame loop", async () => {
    const m = await blinkingMascot();
    m.rive.isSettled = false;
    await m.after(BLINK_EVERY_S * 1000);
    expect(blinks(m.rive)).toBe(1);
    expect(m.drawn).toEqual([]);
    expect(m.rive.rendering).toBe(true);
  });

  it.each([
    ["a mood", { mood: "win" }],
    ["a gaze", { gaze: 80 }],
    ["a keystroke", { keystrokes: 1 }],
  ] as const)("%s after a blink gets the frame loop back to play it out", async (_, change) => {
    const m = await blinkingMascot();
    m.view.rerender(<MascotView keystrokes={0} />);
    await m.after(BLINK_EVERY_S * 1000);
    expect(m.rive.rendering).toBe(false);
    m.view.rerender(<MascotView keystrokes={0} {...change} />);
    expect(m.rive.rendering).toBe(true);
  });

  it("opens the eyes when the page stops moving mid-blink", async () => {
    const m = await blinkingMascot();
    await m.after(untilNextBlink(performance.now()) + BLINK_POSES[1][0]);
    expect(m.rive.input("blink").value).toBe(BLINK_POSES[1][1]);
    m.set({ focused: false });
    expect(m.rive.input("blink").value).toBe(EYES_OPEN);
    await m.after(2 * BLINK_EVERY_S * 1000);
    expect(blinks(m.rive)).toBe(1);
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
