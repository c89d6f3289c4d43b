import { fetchProjectTimer, fetchSections, startServerTimer, stopServerTimer, type ProjectTimer } from "@/api/endpoints";
import { isApiError } from "@/api/errors";
import {
  isSectionGone,
  isSectionPickerOpen,
  isSectionRequired,
  isStartCancelled,
  openSections,
  requestSection,
  sectionChoice,
  sectionOfReply,
  StartCancelled,
  type Section,
  type SectionRef,
} from "@/api/sections";
import {
  endSessionTracking,
  startSessionTracking,
  startTracking,
  stopActivitySync,
  stopTracking,
  syncRunningTimer as askRunningTimer,
  type RunningTimer,
  type SyncRunningReply,
} from "@/native/commands";
import { requestNoticeAcceptance } from "@/features/recording/recordingNotice";
import { useSelectionStore } from "@/features/selection/selectionStore";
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

/** The running state for a session: the shown time counts on from `seconds` as of now. */
export function runningState(sessionId: string, seconds: number, workspaceId: string, projectId: string, now = Date.now()) {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return { running: true, sessionId, workspaceId, projectId, elapsed: whole, elapsedBase: whole, anchorMs: now };
}

/**
 * Take a timer the native side holds into this window's store, and make the
 * selection show its task. Refused while a start or stop is under way, and
 * for the session the store already shows.
 */
export function adoptRunningTimer(timer: RunningTimer, now: number = Date.now()): boolean {
  const state = useTimerStore.getState();
  if (timerCounters.busy > 0) return false;
  if (state.running && state.sessionId === timer.id) return false;
  timerCounters.epoch++;
  const observed = Number.isFinite(timer.observedAtMs) ? timer.observedAtMs : now;
  const seconds = timer.elapsed + Math.max(0, Math.floor((now - observed) / 1000));
  useTimerStore.setState({
    ...runningState(timer.id, seconds, timer.workspaceId, timer.projectCode, now),
    section: sectionOfReply(timer),
    loading: false,
  });
  const selection = useSelectionStore.getState();
  if (selection.selectedWorkspace?.id !== timer.workspaceId) selection.selectWorkspace({ id: timer.workspaceId });
  if (useSelectionStore.getState().selectedProject?.id !== timer.projectCode) {
    useSelectionStore.getState().selectProject({ id: timer.projectCode });
  }
  if (useSelectionStore.getState().selectedTask?.id !== timer.taskCode) {
    useSelectionStore.getState().selectTask({ id: timer.taskCode, title: timer.taskTitle || timer.taskCode });
  }
  return true;
}

/**
 * Ask the native side which timer it holds and mirror it here. Answers the
 * timer when this call adopted it. A timer the native side may not take over
 * until the recording notice is accepted is asked about once more after the
 * user accepts.
 */
export async function syncRunningTimer(): Promise<RunningTimer | null> {
  for (let attempt = 0; attempt < 2; attempt++) {
    const epoch = timerCounters.epoch;
    let reply: SyncRunningReply | null = null;
    try {
      reply = await askRunningTimer();
    } catch {
      reply = null;
    }
    // An answer asked before a start or stop moved on, or arriving during one, is stale.
    if (!reply || epoch !== timerCounters.epoch || timerCounters.busy > 0) return null;
    const running = reply.running;
    if (running && reply.holding) return adoptRunningTimer(running) ? running : null;
    if (!running || !reply.needsNotice) return null;
    if (!(await requestNoticeAcceptance())) return null;
  }
  return null;
}

function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/** Record the session natively and start tracking it; only a failed tracking start fails the start. */
async function beginNativeTracking(workspaceId: string, sessionId: string, taskId: string): Promise<void> {
  try {
    await startSessionTracking(workspaceId, sessionId);
  } catch (error) {
    console.error("[Session] Failed to start session tracking:", error);
  }
  try {
    await startTracking(sessionId, taskId, workspaceId);
  } catch (error) {
    console.error("[Timer] Failed to start tracking:", error);
    throw new Error("Failed to start timer");
  }
}

export interface StartOptions {
  /** Runs once the section is settled and before anything is started (a switch stops the old timer here). */
  beforeStart?: () => Promise<void>;
}

export const NOTICE_DECLINED = "Timer not started. Nothing was recorded.";

/**
 * Start a timer on the service for the task and mirror it here. A timer that
 * already runs in the same project is taken over when it is for this task and
 * stopped first when it is for another one. Sections are settled before
 * anything is stopped or started, asking the section picker when needed.
 */
export async function startTimer(
  workspaceId: string,
  projectId: string,
  taskId: string,
  sectionId?: string | null,
  options: StartOptions = {},
): Promise<void> {
  if (!(await requestNoticeAcceptance())) throw new Error(NOTICE_DECLINED);
  if (isSectionPickerOpen()) throw new StartCancelled();

  timerCounters.epoch++;
  timerCounters.busy++;
  useTimerStore.setState({ loading: true });
  console.log("[Timer] Starting timer:", { workspaceId, projectId, taskId });

  // While the picker waits the start is not busy, so a timer taken over
  // meanwhile can land; the start then gives way to it.
  const pickSection = async (sections?: Section[]): Promise<string> => {
    const before = useTimerStore.getState().sessionId;
    useTimerStore.setState({ loading: false });
    timerCounters.busy--;
    let choice: SectionRef | null;
    try {
      choice = await requestSection({ workspaceId, projectId, taskId, ...(sections ? { sections } : {}) });
    } finally {
      timerCounters.busy++;
    }
    if (useTimerStore.getState().sessionId !== before) throw new StartCancelled();
    useTimerStore.setState({ loading: true });
    if (!choice) throw new StartCancelled();
    return choice.id;
  };

  const resolveSection = async (given: string | null | undefined): Promise<string | null | undefined> => {
    let list: Section[];
    try {
      list = (await fetchSections(workspaceId, projectId, taskId)).sections;
    } catch {
      return given;
    }
    if (list.length === 0) return undefined;
    if (given && openSections(list).some((s) => s.id === given)) return given;
    return pickSection(list);
  };

  let section = sectionId;
  let settled = false;
  try {
    if (options.beforeStart) {
      section = await resolveSection(section);
      settled = true;
      await options.beforeStart();
    }

    let current: ProjectTimer | null = null;
    try {
      current = await fetchProjectTimer(workspaceId, projectId);
    } catch {
      current = null;
    }
    if (!current) console.log("[Timer] No active session found, starting new one");

    if (current && current.taskId === taskId) {
      console.log("[Timer] Found existing active session:", current.id);
      useTimerStore.setState({
        ...runningState(current.id, current.elapsedSeconds ?? 0, workspaceId, projectId),
        section: current.section ?? null,
      });
      await beginNativeTracking(workspaceId, current.id, current.taskId);
      return;
    }
    if (current) {
      if (!settled) section = await resolveSection(section);
      console.log("[Timer] Active session is for another task — stopping it before starting", {
        activeTaskId: current.taskId,
        requestedTaskId: taskId,
      });
      try {
        await stopServerTimer(workspaceId, projectId, null);
      } catch (error) {
        console.error("[Timer] Failed to stop stale session:", error);
      }
    }

    let started: Awaited<ReturnType<typeof startServerTimer>>;
    try {
      started = await startServerTimer(workspaceId, projectId, { taskId, sectionId: section });
    } catch (first) {
      if (isSectionRequired(first)) {
        const chosen = await pickSection();
        started = await startServerTimer(workspaceId, projectId, { taskId, sectionId: chosen });
      } else if (section && isSectionGone(first)) {
        let fresh: Section[];
        try {
          fresh = (await fetchSections(workspaceId, projectId, taskId)).sections;
        } catch {
          throw first;
        }
        const choice = sectionChoice(fresh, section);
        if (choice === "show") throw first;
        const retry = choice === "whole" ? undefined : await pickSection(fresh);
        started = await startServerTimer(workspaceId, projectId, { taskId, sectionId: retry });
      } else {
        throw first;
      }
    }
    console.log("[Timer] Start response:", JSON.stringify(started));
    // A 2xx reply that names no session leaves nothing to stop or track later.
    if (!started.id) throw new Error("Failed to start timer");
    useTimerStore.setState({ ...runningState(started.id, 0, workspaceId, projectId), section: started.section });
    await beginNativeTracking(workspaceId, started.id, taskId);
    console.log("[Timer] Timer started, session:", started.id);
  } catch (error) {
    if (!isStartCancelled(error)) console.error("[Timer] Start error:", failureText(error, "Failed to start timer"));
    throw error;
  } finally {
    timerCounters.busy--;
    timerCounters.epoch++;
    useTimerStore.setState({ loading: false });
  }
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
  /** When the service started and ended the session, for a stop seen on the service. */
  startedAt?: string | null;
  endedAt?: string | null;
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
  creditCurrentSession(event.reason === "idle" ? idleSeconds : 0, event);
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
