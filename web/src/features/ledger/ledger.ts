import { localDateKey, localMidnight } from "@/lib/dates";
import { parseInstant } from "@/lib/instant";
import { selectedIds, useSelectionStore } from "@/features/selection/selectionStore";
import { elapsedAt } from "@/features/timer/timerScreenRules";
import { useTimerStore } from "@/features/timer/timerStore";
import { todaysRecord, type DailyLedger } from "./dailyRecord";
import { LEDGER_KEY, RECENT_TASKS_KEY, writeMirrored } from "./mirroredKeys";

export { localDateKey, localMidnight } from "@/lib/dates";
export { formatClock, formatHoursMinutes } from "@/lib/duration";

export const MAX_RECENT_TASKS = 3;

export type { DailyLedger } from "./dailyRecord";

export interface RecentTask {
  workspaceId: string;
  projectId: string;
  taskId: string;
  taskTitle?: string;
  projectName?: string;
  lastSessionSec: number;
  taskIcon: string | null;
  projectColor: string | null;
  sectionId: string | null;
  sectionName: string | null;
}

export interface SessionSnapshot {
  elapsed: number;
  sessionId: string | null;
  recent: RecentTask | null;
}

type Clock = Date | number;
const nowMs = (at: Clock) => (at instanceof Date ? at.getTime() : at);

function readJson(key: string): unknown {
  try {
    const raw = localStorage.getItem(key);
    return raw === null ? undefined : JSON.parse(raw);
  } catch {
    return undefined;
  }
}

function readText(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Today's record, or a fresh one when the stored one is missing, unreadable or of another day. Never writes. */
export function readTodayLedger(now: Clock = Date.now()): DailyLedger {
  return todaysRecord(readText(LEDGER_KEY), now) ?? { date: localDateKey(now), totalSec: 0, sessions: 0 };
}

export function todayTotals(now: Clock = Date.now()): { totalSec: number; sessions: number } {
  const { totalSec, sessions } = readTodayLedger(now);
  return { totalSec, sessions };
}

function writeLedger(ledger: DailyLedger): void {
  writeMirrored(LEDGER_KEY, JSON.stringify(ledger));
}

/** Raise today's total to the service's figure; answers whether it rose. */
export function raiseTodayTotal(seconds: number, now: Clock = Date.now()): boolean {
  const ledger = readTodayLedger(now);
  const n = Math.floor(seconds);
  if (!Number.isFinite(n) || n <= ledger.totalSec) return false;
  writeLedger({ ...ledger, totalSec: n });
  return true;
}

export function readRecentTasks(): RecentTask[] {
  const stored = readJson(RECENT_TASKS_KEY) ?? [];
  return Array.isArray(stored) ? (stored.slice(0, MAX_RECENT_TASKS) as RecentTask[]) : [];
}

/**
 * Whole seconds of a session that fall on today's local date. The session is
 * taken to have ended when the user went idle (`idle` seconds before `now`).
 */
export function todayShare(elapsed: number, idle = 0, now: Clock = Date.now()): number {
  const n = nowMs(now);
  const e = Number.isFinite(elapsed) ? elapsed : 0;
  const i = Number.isFinite(idle) ? Math.max(0, idle) : 0;
  const end = n - i * 1000;
  const start = end - Math.max(0, e - i) * 1000;
  const from = Math.max(start, localMidnight(n).getTime());
  return Math.max(0, Math.floor((end - from) / 1000));
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

/** What a stop is about to end, read before the stop resets the timer store. */
export function snapshotSession(): SessionSnapshot {
  const timer = useTimerStore.getState();
  const { selectedWorkspace, selectedProject, selectedTask } = useSelectionStore.getState();
  const ids = selectedIds();
  let recent: RecentTask | null = null;
  if (ids.workspaceId && ids.projectId && ids.taskId) {
    const project = selectedProject as Record<string, unknown>;
    const task = selectedTask as Record<string, unknown>;
    const section = timer.running ? timer.section : null;
    const entry: Partial<RecentTask> = { workspaceId: selectedWorkspace!.id, projectId: ids.projectId, taskId: ids.taskId };
    const title = text(task.title);
    if (title !== undefined) entry.taskTitle = title;
    const name = text(project.name);
    if (name !== undefined) entry.projectName = name;
    Object.assign(entry, {
      lastSessionSec: timer.elapsed,
      taskIcon: text(task.icon) ?? null,
      projectColor: text(project.color) ?? null,
      sectionId: section?.id ?? null,
      sectionName: section ? section.name : null,
    });
    recent = entry as RecentTask;
  }
  return { elapsed: timer.elapsed, sessionId: timer.sessionId, recent };
}

/** Count an ended session on today's ledger and put its task at the head of the recent list. */
export function creditSession(snapshot: SessionSnapshot, idle = 0, now: Clock = Date.now()): void {
  if (!(snapshot.elapsed > 0)) return;
  const ledger = readTodayLedger(now);
  ledger.totalSec += todayShare(snapshot.elapsed, idle, now);
  ledger.sessions += 1;
  if (snapshot.sessionId) ledger.lastSessionId = snapshot.sessionId;
  else delete ledger.lastSessionId;
  writeLedger(ledger);
  const entry = snapshot.recent;
  if (entry) {
    const rest = readRecentTasks().filter((t) => t?.taskId !== entry.taskId);
    writeMirrored(RECENT_TASKS_KEY, JSON.stringify([entry, ...rest].slice(0, MAX_RECENT_TASKS)));
  }
}

// Idle seconds that an automatic stop reported while the user's own stop of
// the same session was still under way; that stop credits them off.
let pendingIdle: { sessionId: string; idleSec: number } | null = null;

export function notePendingIdle(sessionId: string, idleSec: number): boolean {
  if (pendingIdle && pendingIdle.sessionId === sessionId) return false;
  pendingIdle = { sessionId, idleSec: Math.max(0, Number.isFinite(idleSec) ? idleSec : 0) };
  return true;
}

export function takePendingIdle(): { sessionId: string; idleSec: number } | null {
  const taken = pendingIdle;
  pendingIdle = null;
  return taken;
}

export function clearPendingIdle(): void {
  pendingIdle = null;
}

/**
 * Credit the running session as it stands now or, for a stop heard after it
 * happened, as it stood at that stop: the page may hear of a stop seconds
 * late (a busy machine, a quit that holds the window up), and that delay is
 * not the user's time. The service's own start and end of the session say
 * how long it ran, whatever this device's clock says.
 */
export function creditCurrentSession(
  idle = 0,
  stop: { startedAt?: string | null; endedAt?: string | null } = {},
  now: Clock = Date.now(),
): void {
  const snapshot = snapshotSession();
  const ran = (parseInstant(stop.endedAt) - parseInstant(stop.startedAt)) / 1000;
  const timer = useTimerStore.getState();
  if (!(ran >= 0) || !timer.running || timer.anchorMs === null) {
    creditSession(snapshot, idle, now);
    return;
  }
  // Reckon from the timer's anchor rather than its last tick, so a late tick cannot shorten the session.
  const elapsed = elapsedAt(timer.elapsedBase, timer.anchorMs, nowMs(now));
  const late = Math.max(0, elapsed - ran);
  creditSession({ ...snapshot, elapsed }, Math.max(0, Number.isFinite(idle) ? idle : 0) + late, now);
}

/** Add idle time the user declared as work: the part of the `kept` seconds before `endedAt` that lies in today. */
export function creditKeptIdle(kept: number, endedAt: string | Date | null | undefined, now: Clock = Date.now()): void {
  if (!(kept > 0)) return;
  const end = parseInstant(endedAt);
  const since = Number.isNaN(end) ? 0 : Math.max(0, (nowMs(now) - end) / 1000);
  const share = todayShare(kept + since, since, now);
  if (share === 0) return;
  const ledger = readTodayLedger(now);
  ledger.totalSec += share;
  writeLedger(ledger);
}
