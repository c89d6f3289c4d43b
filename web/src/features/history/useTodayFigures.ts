import { useEffect, useState } from "react";
import { todayShare, todayTotals } from "@/features/ledger/ledger";
import { useAuthStore } from "@/features/auth/authStore";
import { useTimerStore } from "@/features/timer/timerStore";
import { syncDaySummary } from "./dayHistory";

/**
 * Today's figure as the timer screen shows it (the ledger plus the running
 * session's share of today) and a revision that moves whenever the service's
 * summary raised the local records. The summary is read only while no timer
 * runs here, so it never races the running session's own count.
 */
export function useTodayFigures(now: () => number = Date.now) {
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const running = useTimerStore((s) => s.running);
  const elapsed = useTimerStore((s) => s.elapsed);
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

  const at = now();
  // Read on every render: a raised ledger re-renders through `rev`.
  const base = todayTotals(at);
  const todaySec = base.totalSec + (running ? todayShare(elapsed, 0, at) : 0);
  return { todaySec, sessions: base.sessions, live: running, rev };
}
