// "changelog.json" on the release feed: a JSON array of release records,
// newest first by convention (shown in the file's order).

/** One release; fields come from a file, so any of them may be missing or of another type. */
export interface ReleaseEntry {
  version: string;
  date: string;
  notes: string;
}

/** Releases from the file's text: an array as it is, any other JSON value as none; invalid JSON throws. */
export function parseReleases(text: string): ReleaseEntry[] {
  const value: unknown = JSON.parse(text);
  return Array.isArray(value) ? (value as ReleaseEntry[]) : [];
}

/** The items of a notes text: one per line, without a leading "-" or "•" marker, empty lines dropped. */
export function splitNotes(notes: unknown): string[] {
  if (typeof notes !== "string") return [];
  return notes
    .split("\n")
    .map((line) => line.replace(/^[-•]\s*/, "").trim())
    .filter((line) => line.length > 0);
}

/** A release date in the user's locale (e.g. "Mar 5, 2026"); empty when it cannot be read. */
export function formatReleaseDate(text: unknown): string {
  if (typeof text !== "string" || text.trim() === "") return "";
  // A bare calendar date reads as midnight UTC, so it shows in the local zone.
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}
