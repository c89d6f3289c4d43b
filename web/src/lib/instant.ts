import { dateFromKey, isDateKey } from "./dates";

/**
 * Milliseconds of a service date-time, or NaN. A bare "YYYY-MM-DD" is the
 * start of that local day rather than UTC midnight.
 */
export function parseInstant(value: string | Date | number | null | undefined): number {
  if (value === null || value === undefined) return Number.NaN;
  if (value instanceof Date) return value.getTime();
  if (typeof value === "number") return value;
  if (isDateKey(value)) return dateFromKey(value)?.getTime() ?? Number.NaN;
  return Date.parse(value);
}
