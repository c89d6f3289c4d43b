import { tickTrayTitle, updateTrayTitle } from "@/native/commands";
import { domSignals, type PageSignals } from "@/features/window/pageActivity";
import { readElapsedUnticked, useTimerStore } from "./timerStore";

/** "1:05:09" past an hour, else "05:09". */
export function formatTrayTitle(seconds: number): string {
  const t = Math.max(0, Math.floor(seconds));
  const h = Math.floor(t / 3600);
  const mm = String(Math.floor((t % 3600) / 60)).padStart(2, "0");
  const ss = String(t % 60).padStart(2, "0");
  return h > 0 ? `${h}:${mm}:${ss}` : `${mm}:${ss}`;
}

function sendTitle(title: string | null): void {
  updateTrayTitle(title).catch(() => undefined);
}

function handTitle(elapsed: number | null): void {
  tickTrayTitle(elapsed).catch(() => undefined);
}

export interface TickerClock {
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const realClock: TickerClock = {
  now: () => Date.now(),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (handle) => window.clearInterval(handle as number),
};

/**
 * The menu-bar title follows the running timer once a second; it is cleared
 * when the timer stops. While the page is hidden the host advances the title
 * itself, so a minimised window is not woken every second.
 */
export function startTrayTicker(clock: TickerClock = realClock, page: Pick<PageSignals, "visible" | "watch"> = domSignals()): () => void {
  let tick: unknown = null;
  let handedOver = false;

  const advance = () => {
    const s = useTimerStore.getState();
    const elapsed = s.anchorMs === null ? s.elapsed + 1 : s.elapsedBase + Math.floor((clock.now() - s.anchorMs) / 1000);
    useTimerStore.setState({ elapsed });
    sendTitle(formatTrayTitle(elapsed));
  };
  const catchUp = () => {
    const s = useTimerStore.getState();
    if (s.anchorMs !== null) useTimerStore.setState({ elapsed: s.elapsedBase + Math.floor((clock.now() - s.anchorMs) / 1000) });
  };

  // Who keeps the title: nobody while idle, the page while it shows, the host while it is hidden.
  const settle = () => {
    const running = useTimerStore.getState().running;
    const keeper = !running ? "none" : page.visible() ? "page" : "host";
    if (keeper !== "page" && tick !== null) {
      clock.clearInterval(tick);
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
      tick = clock.setInterval(advance, 1000);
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
  return () => {
    unsubscribe();
    unwatch();
    if (tick !== null) clock.clearInterval(tick);
    tick = null;
    if (handedOver) {
      readElapsedUnticked(null);
      handTitle(null);
    }
    handedOver = false;
  };
}
