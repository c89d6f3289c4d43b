import { localDateKey } from "@/lib/dates";

export interface DailyLedger {
  date: string;
  totalSec: number;
  sessions: number;
  /** The session the page counted last, so that the native quit clean-up does not count it again. */
  lastSessionId?: string;
  [other: string]: unknown;
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The stored text's record when it is the one of `now`'s local date; null for any other text. */
export function todaysRecord(text: string | null, now: Date | number): DailyLedger | null {
  let stored: unknown;
  try {
    stored = text === null ? undefined : JSON.parse(text);
  } catch {
    return null;
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return null;
  const record = stored as DailyLedger;
  if (record.date !== localDateKey(now)) return null;
  // Kept as stored, except that a figure that is not a number would poison every later sum.
  return { ...record, totalSec: count(record.totalSec), sessions: count(record.sessions) };
}

/**
 * Whether the native copy of today's ledger is the newer one: it counts
 * strictly more sessions and more seconds than the page's (a session the quit
 * clean-up credited, or a page credit whose local write was lost), so taking it
 * cannot drop a later credit of the page.
 */
export function nativeCopyIsNewer(page: string | null, native: string | null, now: Date | number): boolean {
  const file = todaysRecord(native, now);
  if (!file) return false;
  const local = todaysRecord(page, now) ?? { totalSec: 0, sessions: 0 };
  return file.sessions > local.sessions && file.totalSec > local.totalSec;
}
