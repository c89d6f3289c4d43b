import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { attachAutoHeight, planWindowFit, resetPageFitForTests, type FitEnvironment } from "./autoHeight";

describe("planWindowFit", () => {
  // content, frame, workTop, workHeight, outerTop, current → plan
  it.each([
    ["small content gets the minimum", [100, 28, 0, 900, 100, 500], { inner: 240, top: null }],
    ["a shrinking window never moves", [300, 28, 0, 900, 800, 600], { inner: 300, top: null }],
    ["too tall content is capped and moved to the work area's top", [2000, 28, 25, 875, 300, 500], { inner: 839, top: 25 }],
    ["growing past the bottom moves up just enough", [600, 28, 0, 900, 400, 500], { inner: 600, top: 264 }],
    ["a move of a point or less is not made", [600, 28, 0, 900, 265, 500], { inner: 600, top: null }],
    ["growing by one point counts as not growing", [501, 28, 0, 900, 800, 500], { inner: 501, top: null }],
    ["a negative frame counts as none", [600, -5, 0, 900, 400, 500], { inner: 600, top: 292 }],
    ["a tiny work area still allows the minimum", [600, 28, 0, 200, 0, 240], { inner: 240, top: null }],
  ])("%s", (_name, args, plan) => {
    const [content, frame, workTop, workHeight, outerTop, current] = args as number[];
    expect(planWindowFit(content, frame, workTop, workHeight, outerTop, current, 240, 8)).toEqual(plan);
  });
});

interface Rig {
  env: FitEnvironment;
  calls: string[];
  sizes: number[];
  moves: number[];
  setContent(h: number): void;
  /** Fonts the page waits for: a pending load, or none. */
  fonts: { pending: Promise<unknown> | null };
  resize(): void;
  focus(): void;
  state: {
    page: number;
    short: number;
    minimized: boolean;
    visible: boolean;
    monitor: boolean;
    scale: number;
    top: number;
    fail: boolean;
  };
}

function rig(): Rig & { element: Element } {
  let content = 500;
  let resized: () => void = () => undefined;
  let focused: (f: boolean) => void = () => undefined;
  const frames: (() => void)[] = [];
  const state = { page: 500, short: 0, minimized: false, visible: true, monitor: true, scale: 2, top: 100, fail: false };
  const calls: string[] = [];
  const sizes: number[] = [];
  const moves: number[] = [];
  const fonts: { pending: Promise<unknown> | null } = { pending: null };
  const call = <T>(name: string, value: () => T) => {
    calls.push(name);
    return state.fail ? Promise.reject(new Error("no window")) : Promise.resolve(value());
  };
  const element = { getBoundingClientRect: () => ({ height: content }) } as unknown as Element;
  const env: FitEnvironment = {
    window: {
      isMinimized: () => call("isMinimized", () => state.minimized),
      isVisible: () => call("isVisible", () => state.visible),
      outerSize: () => call("outerSize", () => ({ width: 840, height: (state.page + 28) * state.scale })),
      innerSize: () => call("innerSize", () => ({ width: 840, height: state.page * state.scale })),
      outerPosition: () => call("outerPosition", () => ({ x: 50, y: state.top * state.scale })),
      scaleFactor: () => call("scaleFactor", () => state.scale),
      currentMonitor: () =>
        call("currentMonitor", () =>
          state.monitor
            ? {
                name: "m",
                size: { width: 2880, height: 1800 },
                position: { x: 0, y: 0 },
                scaleFactor: state.scale,
                workArea: { position: { x: 0, y: 50 }, size: { width: 2880, height: 1750 } },
              }
            : null,
        ),
      setSize: (size) =>
        call("setSize", () => {
          sizes.push(size.height);
          state.page = size.height - state.short;
          return null;
        }),
      setPosition: (position) =>
        call("setPosition", () => {
          moves.push(position.y);
          return null;
        }),
      onFocusChanged: async (handler) => {
        focused = handler;
        return () => (focused = () => undefined);
      },
    },
    pageHeight: () => state.page,
    screenArea: () => ({ top: undefined, height: undefined }),
    requestFrame: (run) => frames.push(run),
    cancelFrame: (id) => {
      frames[id - 1] = () => undefined;
    },
    sleep: () => Promise.resolve(),
    observeSize: (_el, changed) => {
      resized = changed;
      return () => (resized = () => undefined);
    },
    fontsPending: () => fonts.pending,
  };
  return {
    env,
    element,
    calls,
    sizes,
    moves,
    state,
    fonts,
    setContent: (h) => (content = h),
    resize: () => {
      resized();
      frames.splice(0).forEach((run) => run());
    },
    focus: () => {
      focused(true);
      frames.splice(0).forEach((run) => run());
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("attachAutoHeight", () => {
  beforeEach(() => resetPageFitForTests());
  afterEach(() => resetPageFitForTests());

  it("sets short content to the minimum page height", async () => {
    const r = rig();
    r.setContent(100);
    attachAutoHeight(r.element, r.env);
    await settle();
    expect(r.sizes).toEqual([240]);
    expect(r.moves).toEqual([]);
  });

  it("fits to the text in its own fonts, not to the stand-in face shown while they load", async () => {
    const r = rig();
    let load = () => undefined as void;
    r.fonts.pending = new Promise<void>((done) => {
      load = () => {
        r.setContent(648);
        r.fonts.pending = null;
        done();
      };
    });
    r.setContent(698);
    attachAutoHeight(r.element, r.env);
    await settle();
    expect(r.sizes).toEqual([]);
    load();
    await settle();
    expect(r.sizes).toEqual([650]);
  });

  it.each([
    ["hidden", { visible: false }],
    ["minimised", { minimized: true }],
  ])("leaves a %s window alone", async (_name, over) => {
    const r = rig();
    Object.assign(r.state, over);
    r.setContent(700);
    attachAutoHeight(r.element, r.env);
    await settle();
    expect(r.sizes).toEqual([]);
    expect(r.calls).not.toContain("outerSize");
  });

  it("learns how far the page falls short and asks that much more from then on", async () => {
    const r = rig();
    r.state.short = 30;
    r.setContent(598);
    attachAutoHeight(r.element, r.env);
    await settle();
    expect(r.sizes).toEqual([600, 630]);
    r.setContent(398);
    r.resize();
    await settle();
    expect(r.sizes).toEqual([600, 630, 430]);
  });

  it.each([1, 120])("does not learn a shortfall of %i", async (short) => {
    const r = rig();
    r.state.short = short;
    r.setContent(598);
    attachAutoHeight(r.element, r.env);
    await settle();
    expect(r.sizes).toEqual([600]);
  });

  it("moves a growing window up in physical pixels when it would pass the work area's bottom", async () => {
    const r = rig();
    r.state.top = 500; // work area 25..900 logical with scale 2
    r.setContent(598);
    attachAutoHeight(r.element, r.env);
    await settle();
    // bottom = 25 + 875 - 8 = 892; top = 892 - 28 - 600 = 264
    expect(r.moves).toEqual([528]);
    expect(r.sizes).toEqual([600]);
  });

  it("without a monitor uses the screen's area (900 high) and never moves", async () => {
    const r = rig();
    r.state.monitor = false;
    r.state.top = 700;
    r.setContent(2000);
    attachAutoHeight(r.element, r.env);
    await settle();
    expect(r.sizes).toEqual([900 - 28 - 8]);
    expect(r.moves).toEqual([]);
  });

  it("asks the window nothing while the fitted height stays within a point, until focus forgets the cap", async () => {
    const r = rig();
    r.setContent(598);
    attachAutoHeight(r.element, r.env);
    await settle();
    const asked = r.calls.length;
    r.setContent(599);
    r.resize();
    await settle();
    expect(r.calls.length).toBe(asked);
    r.focus();
    await settle();
    expect(r.calls.length).toBeGreaterThan(asked);
  });

  it("warns and keeps the size when a window call fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const r = rig();
    r.state.fail = true;
    r.setContent(700);
    attachAutoHeight(r.element, r.env);
    await settle();
    expect(warn).toHaveBeenCalledWith("[autoHeight] fitting the window failed:", expect.any(Error));
    expect(r.sizes).toEqual([]);
  });

  it("folds changes during a fit into one more run, and stops after detaching", async () => {
    const r = rig();
    r.setContent(700);
    const detach = attachAutoHeight(r.element, r.env);
    r.setContent(800);
    r.resize();
    r.resize();
    await settle();
    expect(r.sizes).toEqual([702, 802]);
    detach();
    r.setContent(300);
    r.resize();
    r.focus();
    await settle();
    expect(r.sizes).toEqual([702, 802]);
  });
});
