import { tickTrayTitle, trayHosted, updateTrayTitle } from "@/native/commands";
import { listenScoped } from "@/native/events";
import { domSignals, type PageSignals } from "@/features/window/pageActivity";
import { untilNextTick } from "@/lib/beat";
import { elapsedAt } from "./timerScreenRules";
import { readElapsedUnticked, useTimerStore } from "./timerStore";

/** "1:05:09" past an hour, else "05:09". */
export function formatTrayTitle(seconds: number): string {
  const t = Math.max(0, Math.floor(seconds));
  const h = Math.floor(t / 3600);
  const mm = String(Math.floor((t % 3600) / 60)).padStart(2, "0");
  const ss = String(t % 60).padStart(2, "0");
  return h > 0 ? `${h}:${mm}:${ss}` : `${mm}:${ss}`;
}

/** Sent by the host with true or false when a tray host takes the icon or lets it go. */
export const TRAY_HOSTED_EVENT = "tray:hosted";

function sendTitle(title: string | null): void {
  updateTrayTitle(title).catch(() => undefined);
}

function handTitle(elapsed: number | null): void {
  tickTrayTitle(elapsed).catch(() => undefined);
}

export interface TickerClock {
  /** Wall time, against which the timer's anchor counts. */
  now(): number;
  /** The page's animation timeline, whose whole seconds the ticks fall on. */
  timeline(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: TickerClock = {
  now: () => Date.now(),
  timeline: () => performance.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

/**
 * The menu-bar title follows the running timer once a second; it is cleared
 * when the timer stops. While the page is hidden the host advances the title
 * itself, so a minimised window is not woken every second. The ticks fall on
 * the whole seconds of the page's timeline, with the screen's pulses. While no
 * tray host holds the icon the ticks send no title, as it would show nowhere;
 * when one takes it the running second is sent at once.
 */
export function startTrayTicker(clock: TickerClock = realClock, page: Pick<PageSignals, "visible" | "watch"> = domSignals()): () => void {
  let tick: unknown = null;
  let handedOver = false;
  let lastTick = 0;
  // Until the host says otherwise, a tray host holds the icon.
  let hosted = true;

  const advance = () => {
    const s = useTimerStore.getState();
    const at = clock.timeline();
    // Without an anchor a tick counts one second, however near the beat the first one fell.
    const counted = at - lastTick >= 500 ? 1 : 0;
    lastTick = at;
    const elapsed = s.anchorMs === null ? s.elapsed + counted : elapsedAt(s.elapsedBase, s.anchorMs, clock.now());
    if (elapsed === s.elapsed) return;
    useTimerStore.setState({ elapsed });
    if (hosted) sendTitle(formatTrayTitle(elapsed));
  };
  const schedule = () => {
    tick = clock.setTimeout(() => {
      advance();
      schedule();
    }, untilNextTick(clock.timeline()));
  };
  const catchUp = () => {
    const s = useTimerStore.getState();
    if (s.anchorMs !== null) useTimerStore.setState({ elapsed: elapsedAt(s.elapsedBase, s.anchorMs, clock.now()) });
  };

  // Who keeps the title: nobody while idle, the page while it shows, the host while it is hidden.
  const settle = () => {
    const running = useTimerStore.getState().running;
    const keeper = !running ? "none" : page.visible() ? "page" : "host";
    if (keeper !== "page" && tick !== null) {
      clock.clearTimeout(tick);
      tick = null;
    }
    if (keeper !== "host" && handedOver) {
      handedOver = false;
      readElapsedUnticked(null);
      handTitle(null);
    }
    if (keeper === "host" && !handedOver) {
      handedOver = true;
      catchUp();
      readElapsedUnticked(clock.now);
      handTitle(useTimerStore.getState().elapsed);
    }
    if (keeper === "page" && tick === null) {
      catchUp();
      sendTitle(formatTrayTitle(useTimerStore.getState().elapsed));
      lastTick = clock.timeline();
      schedule();
    }
  };

  settle();
  if (!useTimerStore.getState().running) sendTitle(null);

  const unsubscribe = useTimerStore.subscribe((state, previous) => {
    if (state.running === previous.running) return;
    settle();
    if (!state.running) sendTitle(null);
  });
  const unwatch = page.watch(settle);
  const unlistenHost = listenScoped<boolean>(TRAY_HOSTED_EVENT, ({ payload }) => {
    hosted = payload !== false;
    // The page keeps the title: the new host gets the running second now, not at the next tick.
    if (hosted && tick !== null) {
      catchUp();
      sendTitle(formatTrayTitle(useTimerStore.getState().elapsed));
    }
  });
  trayHosted()
    .then((answer) => {
      if (answer === false) hosted = false;
    })
    .catch(() => undefined);
  return () => {
    unsubscribe();
    unwatch();
    unlistenHost();
    if (tick !== null) clock.clearTimeout(tick);
    tick = null;
    if (handedOver) {
      readElapsedUnticked(null);
      handTitle(null);
    }
    handedOver = false;
  };
}
