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
 * The page's copy of today's ledger joined with the native one, or null when
 * the page's copy stays as it is. Within a day the record only grows, so each
 * count takes the higher of the two: the native copy may hold a session the
 * quit clean-up credited after the page last wrote, and the page's copy may
 * hold seconds raised meanwhile; neither is dropped for the other.
 */
export function mergedWithNative(page: string | null, native: string | null, now: Date | number): string | null {
  const file = todaysRecord(native, now);
  if (!file) return null;
  const local = todaysRecord(page, now);
  if (!local) return native;
  if (file.sessions <= local.sessions && file.totalSec <= local.totalSec) return null;
  return JSON.stringify({
    ...local,
    totalSec: Math.max(local.totalSec, file.totalSec),
    sessions: Math.max(local.sessions, file.sessions),
  });
}
