import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { IDLE_TIMER, useTimerStore } from "./timerStore";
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
  private tasks = new Map<number, { fn: () => void; every: number; next: number }>();
  private id = 0;
  now = () => this.time;
  setInterval = (fn: () => void, ms: number) => {
    this.tasks.set(++this.id, { fn, every: ms, next: this.time + ms });
    return this.id;
  };
  clearInterval = (handle: unknown) => void this.tasks.delete(handle as number);
  advance(ms: number) {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.tasks.values()].filter((t) => t.next <= end).sort((a, b) => a.next - b.next)[0];
      if (!due) break;
      this.time = due.next;
      due.next += due.every;
      due.fn();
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

  it("counts up by one a second without an anchor", () => {
    const clock = new ManualClock();
    useTimerStore.setState({ running: true, elapsed: 3599, anchorMs: null });
    stop = startTrayTicker(clock);
    clock.advance(2000);
    expect(titles()).toEqual(["59:59", "1:00:00", "1:00:01"]);
  });
});
