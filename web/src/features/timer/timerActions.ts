import { stopServerTimer } from "@/api/endpoints";
import { isApiError } from "@/api/errors";
import { endSessionTracking, stopActivitySync, stopTracking, syncRunningTimer as askRunningTimer, type RunningTimer } from "@/native/commands";
import { creditCurrentSession, notePendingIdle } from "@/features/ledger/ledger";
import { IDLE_TIMER, timerCounters, useTimerStore } from "./timerStore";

const ignore = () => undefined;

/** End everything local about the timer without asking the service. */
export function dropTimer(): void {
  stopTracking().catch(ignore);
  stopActivitySync().catch(ignore);
  endSessionTracking().catch(ignore);
  useTimerStore.setState({ ...IDLE_TIMER, section: null, loading: false });
}

/** End the running timer here only (the native side already stopped it). */
export function endTimerLocally(): void {
  if (!useTimerStore.getState().running) return;
  stopTracking().catch(ignore);
  useTimerStore.setState({ ...IDLE_TIMER, loading: false });
}

/**
 * Mirror a timer the native side holds into this window's store. Answers the
 * timer when this call made the store show one it did not show before.
 */
export async function syncRunningTimer(now: () => number = Date.now): Promise<RunningTimer | null> {
  const epoch = timerCounters.epoch;
  let reply;
  try {
    reply = await askRunningTimer();
  } catch {
    return null;
  }
  // An answer asked before a start or stop moved on, or arriving during one, is stale.
  if (epoch !== timerCounters.epoch || timerCounters.busy > 0) return null;
  const running = reply?.running;
  if (!running || !reply.holding) return null;
  const before = useTimerStore.getState();
  const wasShowing = before.running && before.sessionId === running.id;
  useTimerStore.setState({
    running: true,
    sessionId: running.id,
    workspaceId: running.workspaceId,
    projectId: running.projectCode,
    elapsed: running.elapsed,
    elapsedBase: running.elapsed,
    anchorMs: running.observedAtMs ?? now(),
    loading: false,
    section: running.sectionId ? { id: running.sectionId, name: running.sectionName || "Section" } : null,
  });
  return wasShowing ? null : running;
}

/**
 * Stop the service's timer and local tracking. The running timer's own
 * workspace and project win over the ones given. The store stays running when
 * the stop fails.
 */
export async function stopTimer(workspaceId: string, projectId: string, notes?: string | null): Promise<void> {
  const state = useTimerStore.getState();
  const ws = state.running && state.workspaceId ? state.workspaceId : workspaceId;
  const project = state.running && state.projectId ? state.projectId : projectId;
  timerCounters.epoch++;
  timerCounters.busy++;
  timerCounters.stopsInFlight++;
  useTimerStore.setState({ loading: true });
  console.log("[Timer] Stopping timer:", { workspaceId: ws, projectId: project });
  try {
    try {
      await stopServerTimer(ws, project, notes);
    } catch (error) {
      if (!(isApiError(error) && error.statusCode === 404)) throw error;
      console.log("[Timer] No server session to stop — clearing local state");
    }
    await stopTracking();
    endSessionTracking().catch((error: unknown) => console.error("[Session] Failed to end session tracking:", error));
    useTimerStore.setState({ ...IDLE_TIMER });
    console.log("[Timer] Timer stopped");
  } catch (error) {
    console.error("[Timer] Stop error:", error instanceof Error && error.message ? error.message : "Failed to stop timer");
    throw error;
  } finally {
    timerCounters.busy--;
    timerCounters.stopsInFlight--;
    timerCounters.epoch++;
    useTimerStore.setState({ loading: false });
  }
}

export interface AutoStopPayload {
  sessionId?: string | null;
  reason?: string;
  idleSeconds?: number;
}

export interface AutoStopResult {
  message: string;
  idleSessionId: string | null;
}

const IDLE_MESSAGE = "Timer auto-stopped: idle for 10 minutes";

/** Decide whether an auto-stop concerns this window's timer; if so end it here and say what to show. */
export function handleAutoStopped(payload: AutoStopPayload | null | undefined): AutoStopResult | null {
  const state = useTimerStore.getState();
  const event = payload ?? {};
  if (!state.running) return null;
  if (event.sessionId && event.sessionId !== state.sessionId) return null;
  const storeSession = state.sessionId;
  const idleSeconds = typeof event.idleSeconds === "number" ? event.idleSeconds : 0;
  if (timerCounters.stopsInFlight > 0) {
    // The user's own stop is under way and will credit the session; an idle
    // stop only tells it how much to take off, once.
    if (event.reason !== "idle" || !storeSession || !notePendingIdle(storeSession, idleSeconds)) return null;
    return { message: IDLE_MESSAGE, idleSessionId: event.sessionId || storeSession };
  }
  creditCurrentSession(event.reason === "idle" ? idleSeconds : 0);
  endTimerLocally();
  switch (event.reason) {
    case "by_other":
      return { message: "Your timer was stopped by someone in your workspace", idleSessionId: null };
    case "remote":
      return { message: "Timer stopped from another device", idleSessionId: null };
    case "idle":
      return { message: IDLE_MESSAGE, idleSessionId: event.sessionId || storeSession };
    default:
      return { message: IDLE_MESSAGE, idleSessionId: null };
  }
}
