// The user's day is the local calendar day. Dates travel as bare "YYYY-MM-DD"
// texts; such a text names a calendar day, not an instant, so it is never handed
// to Date parsing (which would read it as UTC midnight and show the day before
// west of Greenwich).

const DATE_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The local calendar date of `at` as YYYY-MM-DD. */
export function localDateKey(at: Date | number = new Date()): string {
  const d = new Date(at);
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** 00:00 local time of the calendar date of `at`. */
export function localMidnight(at: Date | number = new Date()): Date {
  const d = new Date(at);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** Whether `text` has the shape of a bare date key (four digits, two, two). */
export function isDateKey(text: unknown): text is string {
  return typeof text === "string" && DATE_KEY.test(text);
}

/**
 * The local midnight that begins the calendar date `text` names, or null when
 * it is not a real date ("2024-02-30" is refused rather than rolled over).
 */
export function dateFromKey(text: string): Date | null {
  const m = DATE_KEY.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const date = new Date(y, mo, d);
  // Years 0–99 would be taken as 1900–1999 by the constructor.
  date.setFullYear(y, mo, d);
  if (date.getFullYear() !== y || date.getMonth() !== mo || date.getDate() !== d) return null;
  return date;
}

/** The date key `days` calendar days after (negative: before) the local date of `at`, whatever the day lengths. */
export function shiftDateKey(at: Date | number, days: number): string {
  const d = localMidnight(at);
  d.setDate(d.getDate() + days);
  return localDateKey(d);
}

// Formatted as a day in UTC from a UTC date: no zone of the machine can move it.
const DAY_FORMAT = new Intl.DateTimeFormat("en-US", { weekday: "short", month: "short", day: "numeric", timeZone: "UTC" });

/** A bare date from the service as the user reads it ("Sun, Mar 10"); other text is shown as it came. */
export function formatCalendarDate(text: string): string {
  const date = dateFromKey(text);
  return date ? DAY_FORMAT.format(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate())) : text;
}
