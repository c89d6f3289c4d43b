import { serviceRequest } from "@/api/client";
import { fetchWorkspaces } from "@/api/endpoints";
import { withQuery, workspacePath } from "@/api/paths";
import { isDateKey, localDateKey, localMidnight, shiftDateKey } from "@/lib/dates";
import { parseInstant } from "@/lib/instant";
import { raiseTodayTotal } from "@/features/ledger/ledger";
import { useTimerStore } from "@/features/timer/timerStore";

export const DAY_HISTORY_KEY = "hourlooms_day_history";

export const DAILY_GOAL_SEC = 28800;
export const WEEK_GOAL_SEC = 144000;
export const HISTORY_DAYS = 120;
export const RAIL_CELLS = 16;
export const STREAK_DAY_SEC = 900;
export const SUMMARY_DAYS = 61;

/** Seconds tracked per local date ("YYYY-MM-DD"). */
export type DayHistory = Record<string, number>;

export const RANKS: readonly { from: number; title: string }[] = [
  { from: 15, title: "Ace" },
  { from: 10, title: "Veteran" },
  { from: 6, title: "Specialist" },
  { from: 3, title: "Operator" },
  { from: 1, title: "Rookie" },
];

type Clock = Date | number;

const validSeconds = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function readDayHistory(): DayHistory {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(DAY_HISTORY_KEY) ?? "{}");
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
  const history: DayHistory = {};
  for (const [day, seconds] of Object.entries(parsed)) {
    if (isDateKey(day) && validSeconds(seconds) && seconds >= 0) history[day] = seconds;
  }
  return history;
}

/** Drop what lies more than HISTORY_DAYS before today and store the rest. */
function store(history: DayHistory, now: Clock): DayHistory {
  const oldest = shiftDateKey(now, -HISTORY_DAYS);
  for (const day of Object.keys(history)) if (day < oldest) delete history[day];
  try {
    localStorage.setItem(DAY_HISTORY_KEY, JSON.stringify(history));
  } catch {
    // The panel keeps what it computed.
  }
  return history;
}

/** Raise today's entry to `seconds` (floored); never lowers it. */
export function recordTodayInHistory(seconds: number, now: Clock = Date.now()): DayHistory {
  const history = readDayHistory();
  const today = localDateKey(now);
  const v = Math.floor(seconds);
  if (!Number.isFinite(v) || v <= (history[today] ?? 0)) return history;
  history[today] = v;
  return store(history, now);
}

/** Raise each given day to its figure (floored); writes only when something rose. */
export function mergeHistory(days: Record<string, unknown>, now: Clock = Date.now()): DayHistory {
  const history = readDayHistory();
  let changed = false;
  for (const [day, value] of Object.entries(days)) {
    if (!isDateKey(day) || !validSeconds(value)) continue;
    const v = Math.floor(value);
    if (v > (history[day] ?? 0)) {
      history[day] = v;
      changed = true;
    }
  }
  return changed ? store(history, now) : history;
}

/** Consecutive days of at least STREAK_DAY_SEC, ending today, or yesterday while today is not there yet. */
export function streakDays(history: DayHistory, now: Clock = Date.now()): number {
  const counts = (offset: number) => (history[shiftDateKey(now, offset)] ?? 0) >= STREAK_DAY_SEC;
  let offset = counts(0) ? 0 : -1;
  let streak = 0;
  while (counts(offset)) {
    streak++;
    offset--;
  }
  return streak;
}

export function historyXp(history: DayHistory): number {
  let total = 0;
  for (const seconds of Object.values(history)) total += seconds;
  return Math.floor(total / 60);
}

export const levelThreshold = (level: number) => 60 * level * (level - 1);

export function levelOf(xp: number): { level: number; into: number; span: number } {
  let level = 1;
  while (levelThreshold(level + 1) <= xp) level++;
  return { level, into: xp - levelThreshold(level), span: levelThreshold(level + 1) - levelThreshold(level) };
}

export function rankTitle(level: number): string {
  return (RANKS.find((rank) => level >= rank.from) ?? RANKS[RANKS.length - 1]).title;
}

/** Seconds of the week so far, Monday first; today counts the larger of `todaySec` and its entry. */
export function weekSeconds(history: DayHistory, todaySec: number, now: Clock = Date.now()): number {
  const sinceMonday = (new Date(now).getDay() + 6) % 7;
  let total = Math.max(todaySec, history[localDateKey(now)] ?? 0);
  for (let a = 1; a <= sinceMonday; a++) total += history[shiftDateKey(now, -a)] ?? 0;
  return total;
}

/** Seconds a timer started at `start` has run since today's local midnight. */
export function runningSinceMidnight(start: string | null | undefined, now: Clock = Date.now()): number {
  if (!start) return 0;
  const began = parseInstant(start);
  if (Number.isNaN(began)) return 0;
  const from = Math.max(began, localMidnight(now).getTime());
  return Math.max(0, Math.floor((new Date(now).getTime() - from) / 1000));
}

interface SummaryReply {
  data?: { days?: { day?: unknown; seconds?: unknown }[] };
}
interface CurrentReply {
  data?: { startedAt?: string | null } | null;
}

/** Which session this window's timer runs, if any. */
function timerSeen(): string {
  const { running, sessionId } = useTimerStore.getState();
  return running ? `running:${sessionId ?? ""}` : "stopped";
}

/**
 * Raise today's ledger and the day history from the service's per-day
 * summary of every workspace. Time of a timer running elsewhere is left out of
 * today, since this device counts it itself once it runs here. Nothing is
 * written unless every request answered.
 */
export async function syncDaySummary(now: Clock = Date.now()): Promise<boolean> {
  const asked = Date.now();
  const timerBefore = timerSeen();
  const today = localDateKey(now);
  const from = shiftDateKey(now, -SUMMARY_DAYS);
  const workspaces = await fetchWorkspaces();
  const sums = new Map<string, number>();
  let running = 0;
  const startedAts: (string | null)[] = [];
  const runsOnService = new Set<string>();
  await Promise.all(
    workspaces.map(async ({ id }) => {
      const [summary, current] = await Promise.all([
        serviceRequest<SummaryReply>(withQuery(workspacePath(id, "/time/summary"), { from, to: today })),
        serviceRequest<CurrentReply>(workspacePath(id, "/time/timer/current")),
      ]);
      for (const entry of summary?.data?.days ?? []) {
        // Service days are calendar dates and stay the text they came as.
        if (typeof entry?.day !== "string" || !validSeconds(entry.seconds)) continue;
        sums.set(entry.day, (sums.get(entry.day) ?? 0) + entry.seconds);
      }
      const startedAt = current?.data?.startedAt ?? null;
      startedAts.push(startedAt);
      if (startedAt) runsOnService.add(id);
    }),
  );
  // The summary counts a running timer up to its answer, which may come long
  // after `now`: reckon the running time up to then, or a timer started
  // meanwhile would be raised into the ledger and then credited again.
  const answered = new Date(now).getTime() + Math.max(0, Date.now() - asked);
  for (const startedAt of startedAts) running += runningSinceMidnight(startedAt, answered);
  const serviceToday = Math.max(0, (sums.get(today) ?? 0) - running);
  // A timer of this window that started or stopped meanwhile may be in the
  // summary and still to be credited by its stop: the ledger waits for the next sync.
  // So may one that still runs here but no longer on the service: a stop (a
  // quit, say) ended it there and has not reached this window yet.
  const here = useTimerStore.getState();
  const stopUnheard = here.running && !(here.workspaceId !== null && runsOnService.has(here.workspaceId));
  const raised = timerSeen() === timerBefore && !stopUnheard && raiseTodayTotal(serviceToday, now);
  const before = JSON.stringify(mergeHistory({}, now));
  sums.set(today, serviceToday);
  const after = JSON.stringify(mergeHistory(Object.fromEntries(sums), now));
  return raised || before !== after;
}
