import { kvRead, kvWrite } from "@/native/commands";
import { mergedWithNative } from "./dailyRecord";

export const LEDGER_KEY = "hourlooms_daily_ledger";
export const RECENT_TASKS_KEY = "hourlooms_recent_tasks";

/** Local keys whose native key-value copy survives a lost local storage, in restore order. */
export const MIRRORED_KEYS: readonly (readonly [local: string, kv: string])[] = [
  [LEDGER_KEY, "daily_ledger"],
  [RECENT_TASKS_KEY, "recent_tasks"],
];

export function kvKeyOf(local: string): string | undefined {
  return MIRRORED_KEYS.find(([key]) => key === local)?.[1];
}

/** Store `text` locally and copy it to the native file; the copy is best effort. */
export function writeMirrored(local: string, text: string): void {
  try {
    localStorage.setItem(local, text);
  } catch {
    // The native copy below still keeps it.
  }
  const kv = kvKeyOf(local);
  if (kv) kvWrite(kv, text).catch(() => undefined);
}

/**
 * Fill each missing mirrored key from its native copy. An existing local entry
 * wins, except that a ledger of today takes in what its native copy counts
 * more: the quit clean-up credits only the file, and a quit can end the page
 * before its own last write reached storage.
 */
export async function restoreMirroredKeys(): Promise<void> {
  for (const [local, kv] of MIRRORED_KEYS) {
    try {
      const before = localStorage.getItem(local);
      if (before !== null && local !== LEDGER_KEY) continue;
      const value = await kvRead(kv);
      if (typeof value !== "string" || value === "") continue;
      // A credit may have written the key while the read was under way; that one is newer.
      if (localStorage.getItem(local) !== before) continue;
      const next = before === null ? value : mergedWithNative(before, value, Date.now());
      if (next !== null) localStorage.setItem(local, next);
    } catch {
      // The key stays as it was; a missing ledger starts afresh.
    }
  }
}
