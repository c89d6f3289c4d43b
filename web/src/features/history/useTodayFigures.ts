import { useEffect, useState } from "react";
import { todayShare, todayTotals } from "@/features/ledger/ledger";
import { useAuthStore } from "@/features/auth/authStore";
import { useTimerStore, type TimerState } from "@/features/timer/timerStore";
import { syncDaySummary } from "./dayHistory";

/** Today's figure as the timer screen shows it: the ledger plus the running session's share of today. */
export function todaySeconds(timer: Pick<TimerState, "running" | "elapsed">, at: number): number {
  // Read each time: a raised or credited ledger shows at once.
  const base = todayTotals(at).totalSec;
  return base + (timer.running ? todayShare(timer.elapsed, 0, at) : 0);
}

/**
 * A revision that moves whenever the service's summary raised the local
 * records. The summary is read only while no timer runs here, so it never
 * races the running session's own count.
 */
export function useTodaySummary(now: () => number = Date.now): number {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const running = useTimerStore((s) => s.running);
  const [rev, setRev] = useState(0);

  useEffect(() => {
    if (!userId || running) return;
    let current = true;
    syncDaySummary(now())
      .then((changed) => {
        if (changed && current) setRev((r) => r + 1);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
    // The clock is fixed for the life of the screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId, running]);

  return rev;
}

/**
 * What a part shows of today's figure, picked from it on every tick; the part
 * re-renders only when the pick changes, so a minute counter renders once a minute.
 */
export function useTodayFigure<T>(pick: (todaySec: number) => T, now: () => number = Date.now): T {
  return useTimerStore((s) => pick(todaySeconds(s, now())));
}
