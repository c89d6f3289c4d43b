import { updateTrayTitle } from "@/native/commands";
import { useTimerStore } from "./timerStore";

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

/** The menu-bar title follows the running timer once a second; it is cleared when the timer stops. */
export function startTrayTicker(clock: TickerClock = realClock): () => void {
  let tick: unknown = null;

  const begin = () => {
    if (tick !== null) return;
    sendTitle(formatTrayTitle(useTimerStore.getState().elapsed));
    tick = clock.setInterval(() => {
      const s = useTimerStore.getState();
      const elapsed = s.anchorMs === null ? s.elapsed + 1 : s.elapsedBase + Math.floor((clock.now() - s.anchorMs) / 1000);
      useTimerStore.setState({ elapsed });
      sendTitle(formatTrayTitle(elapsed));
    }, 1000);
  };
  const end = () => {
    if (tick !== null) clock.clearInterval(tick);
    tick = null;
  };

  if (useTimerStore.getState().running) begin();
  else sendTitle(null);

  const unsubscribe = useTimerStore.subscribe((state, previous) => {
    if (state.running === previous.running) return;
    if (state.running) begin();
    else {
      end();
      sendTitle(null);
    }
  });
  return () => {
    unsubscribe();
    end();
  };
}
