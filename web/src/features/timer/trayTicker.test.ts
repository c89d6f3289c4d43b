import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { IDLE_TIMER, useTimerStore } from "./timerStore";
import { TICK_LAG_MS } from "@/lib/beat";
import { formatTrayTitle, startTrayTicker, type TickerClock } from "./trayTicker";

describe("formatTrayTitle", () => {
  it.each([
    [0, "00:00"],
    [-5, "00:00"],
    [9.9, "00:09"],
    [309, "05:09"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3909, "1:05:09"],
    [36000 + 61, "10:01:01"],
  ])("%d s is %s", (s, title) => {
    expect(formatTrayTitle(s)).toBe(title);
  });
});

class ManualClock implements TickerClock {
  time = 0;
  // The page's timeline runs this far ahead of the wall clock; by default the
  // ticks (just after the timeline's whole seconds) fall on the wall's.
  constructor(private readonly timelineAhead = TICK_LAG_MS) {}
  private tasks = new Map<number, { fn: () => void; at: number }>();
  private id = 0;
  now = () => this.time;
  timeline = () => this.time + this.timelineAhead;
  setTimeout = (fn: () => void, ms: number) => {
    this.tasks.set(++this.id, { fn, at: this.time + ms });
    return this.id;
  };
  clearTimeout = (handle: unknown) => void this.tasks.delete(handle as number);
  advance(ms: number) {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.tasks.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.tasks.delete(due[0]);
      this.time = due[1].at;
      due[1].fn();
    }
    this.time = end;
  }
}

describe("tray ticker", () => {
  let bridge: FakeBridge;
  let stop: () => void = () => undefined;
  const titles = () => bridge.calls("update_tray_title").map((c) => c.args?.title);

  beforeEach(() => {
    bridge = installFakeBridge();
    useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  });
  afterEach(() => stop());

  it("clears the title at start while idle, and ticks from the anchor while running", () => {
    const clock = new ManualClock();
    stop = startTrayTicker(clock);
    expect(titles()).toEqual([null]);
    useTimerStore.setState({ running: true, elapsed: 59, elapsedBase: 59, anchorMs: 0 });
    clock.advance(999);
    expect(titles()).toEqual([null, "00:59"]);
    clock.advance(1);
    clock.advance(2500);
    expect(titles()).toEqual([null, "00:59", "01:00", "01:01", "01:02"]);
    expect(useTimerStore.getState().elapsed).toBe(62);
    useTimerStore.setState({ running: false });
    clock.advance(5000);
    expect(titles()).toEqual([null, "00:59", "01:00", "01:01", "01:02", null]);
  });

  it("sends no title on the ticks while no tray host holds the icon, and the running second at once when one takes it", async () => {
    bridge.reply("tray_hosted", false);
    const clock = new ManualClock();
    useTimerStore.setState({ running: true, elapsed: 10, elapsedBase: 10, anchorMs: 0 });
    stop = startTrayTicker(clock);
    await vi.waitFor(() => expect(bridge.listenerCount("tray:hosted")).toBe(1));
    await vi.waitFor(() => expect(bridge.calls("tray_hosted")).toHaveLength(1));
    await Promise.resolve();
    const sentBefore = titles().length;
    clock.advance(11_000);
    // The clock on the screen still moves.
    expect(useTimerStore.getState().elapsed).toBe(21);
    expect(titles().length).toBe(sentBefore);

    bridge.deliver("tray:hosted", true);
    expect(titles().at(-1)).toBe("00:21");
    clock.advance(1000);
    expect(titles().slice(-2)).toEqual(["00:21", "00:22"]);

    bridge.deliver("tray:hosted", false);
    clock.advance(3000);
    expect(titles().at(-1)).toBe("00:22");
    expect(useTimerStore.getState().elapsed).toBe(25);
  });

  // The screen's stepped pulses start at the timeline's origin, so ticks on its whole seconds share their frames.
  it.each([0, 640, 999.5])("ticks just after the timeline's whole seconds when it runs %d ms ahead of the wall", (ahead) => {
    const clock = new ManualClock(ahead);
    const tickedAt: number[] = [];
    bridge.reply("update_tray_title", () => {
      tickedAt.push(clock.timeline());
      return null;
    });
    useTimerStore.setState({ running: true, elapsed: 0, elapsedBase: 0, anchorMs: -250 });
    stop = startTrayTicker(clock);
    clock.advance(4000);
    expect(tickedAt.length).toBeGreaterThanOrEqual(4);
    expect(tickedAt.slice(1).map((t) => (t - TICK_LAG_MS) % 1000)).toEqual(tickedAt.slice(1).map(() => 0));
    // Each tick still shows the second counted from the anchor.
    expect(useTimerStore.getState().elapsed).toBe(Math.floor((tickedAt.at(-1)! - ahead + 250) / 1000));
  });

  it("counts up by one a second without an anchor", () => {
    const clock = new ManualClock();
    useTimerStore.setState({ running: true, elapsed: 3599, anchorMs: null });
    stop = startTrayTicker(clock);
    clock.advance(2000);
    expect(titles()).toEqual(["59:59", "1:00:00", "1:00:01"]);
  });

  describe("while the page is hidden", () => {
    function fakePage(visible: boolean) {
      const page = { shown: visible, changed: () => undefined as void };
      const signals = {
        visible: () => page.shown,
        watch: (onChange: () => void) => {
          page.changed = onChange;
          return () => undefined;
        },
      };
      const show = (shown: boolean) => {
        page.shown = shown;
        page.changed();
      };
      return { signals, show };
    }
    const handed = () => bridge.calls("tick_tray_title").map((c) => c.args?.elapsed);

    it("hands the ticking to the host, then takes it back caught up with the anchor", () => {
      const clock = new ManualClock();
      const { signals, show } = fakePage(true);
      useTimerStore.setState({ running: true, elapsed: 10, elapsedBase: 10, anchorMs: 0 });
      stop = startTrayTicker(clock, signals);
      clock.advance(2000);
      expect(titles()).toEqual(["00:10", "00:11", "00:12"]);

      clock.advance(500);
      show(false);
      expect(handed()).toEqual([12]);
      const heard: number[] = [];
      const unsubscribe = useTimerStore.subscribe((s) => heard.push(s.elapsed));
      clock.advance(60_000);
      expect(titles()).toEqual(["00:10", "00:11", "00:12"]);
      // Nothing ticks, yet a reader (a stop from the tray, say) gets the running second.
      expect(heard).toEqual([]);
      expect(useTimerStore.getState().elapsed).toBe(72);
      unsubscribe();

      show(true);
      expect(handed()).toEqual([12, null]);
      expect(titles()).toEqual(["00:10", "00:11", "00:12", "01:12"]);
      expect(useTimerStore.getState().elapsed).toBe(72);
      clock.advance(1000);
      expect(titles().at(-1)).toBe("01:13");
    });

    it("a start while hidden goes to the host at once; a stop takes it back and clears the title", () => {
      const clock = new ManualClock();
      const { signals } = fakePage(false);
      stop = startTrayTicker(clock, signals);
      useTimerStore.setState({ running: true, elapsed: 0, elapsedBase: 0, anchorMs: 0 });
      clock.advance(5000);
      expect(handed()).toEqual([0]);
      expect(titles()).toEqual([null]);
      useTimerStore.setState({ ...IDLE_TIMER });
      expect(handed()).toEqual([0, null]);
      expect(titles()).toEqual([null, null]);
    });
  });
});
