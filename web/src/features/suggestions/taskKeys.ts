// Task keys such as ABC-123 in a window's title and page address.

export const TASK_KEY_PATTERN = /(?<![A-Za-z0-9])([A-Za-z][A-Za-z0-9]{1,9})-(\d{1,9})(?![A-Za-z0-9])/g;
export const MAX_SCANNED_CHARS = 4000;
export const MAX_KEYS_PER_TEXT = 10;

export interface SeenWindow {
  app: string;
  title: string;
  url?: string | null;
}

/** Distinct keys in the text, in order, prefix upper-cased; numbers with a leading zero are not keys. */
export function extractTaskKeys(text: string | null | undefined): string[] {
  const keys: string[] = [];
  if (typeof text !== "string") return keys;
  for (const match of text.slice(0, MAX_SCANNED_CHARS).matchAll(TASK_KEY_PATTERN)) {
    const digits = match[2];
    if (digits.startsWith("0")) continue;
    const key = `${match[1].toUpperCase()}-${digits}`;
    if (!keys.includes(key)) keys.push(key);
    if (keys.length >= MAX_KEYS_PER_TEXT) break;
  }
  return keys;
}

export function keyPrefix(key: string): string {
  return key.slice(0, key.lastIndexOf("-"));
}

/** Keys of the window that name a task of one of the projects, other than the selected task. */
export function candidateTaskKeys(window: SeenWindow, projectIds: readonly string[], selectedTaskId: string | null): string[] {
  if (typeof window.app === "string" && window.app.toLowerCase().startsWith("tallomer")) return [];
  const prefixes = new Set(projectIds.map((id) => id.toUpperCase()));
  const selected = selectedTaskId ? selectedTaskId.toUpperCase() : null;
  const all = [...extractTaskKeys(window.url ?? ""), ...extractTaskKeys(window.title)];
  return [...new Set(all)].filter((key) => prefixes.has(keyPrefix(key)) && key !== selected);
}
