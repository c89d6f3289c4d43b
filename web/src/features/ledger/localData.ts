import { queryClient } from "@/api/queryClient";
import { kvWrite } from "@/native/commands";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { LEDGER_KEY, MIRRORED_KEYS, RECENT_TASKS_KEY } from "./mirroredKeys";

export const LOCAL_OWNER_KEY = "hourlooms_local_owner";
export const MOOD_KEY_PREFIX = "hourlooms_mood_";

/** One user's local records; the theme, clock face, last e-mail, notice acceptance and reminder switch are the device's. */
export const USER_DATA_KEYS = [
  LEDGER_KEY,
  RECENT_TASKS_KEY,
  "hourlooms_selection",
  "hourlooms_day_history",
  "hourlooms_away_ok",
  LOCAL_OWNER_KEY,
] as const;

function removeKey(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // Storage that cannot be written holds nothing we could remove.
  }
}

/** Forget the current user's local data, here and in the native copies. */
export function wipeLocalData(): void {
  for (const key of USER_DATA_KEYS) removeKey(key);
  for (const [, kv] of MIRRORED_KEYS) kvWrite(kv, "").catch(() => undefined);
  try {
    for (let i = localStorage.length - 1; i >= 0; i--) {
      const key = localStorage.key(i);
      if (key?.startsWith(MOOD_KEY_PREFIX)) localStorage.removeItem(key);
    }
  } catch {
    // Unreadable storage has no moods to forget.
  }
}

export function resetSelectionAndCache(): void {
  useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
  queryClient.clear();
}

function storedOwner(): string | null {
  try {
    return localStorage.getItem(LOCAL_OWNER_KEY);
  } catch {
    return null;
  }
}

/** Record `userId` as the owner of the local data; answers true when another user's data was wiped for it. */
export function claimLocalOwner(userId: string): boolean {
  const stored = storedOwner();
  if (stored === userId) return false;
  const had = stored !== null;
  if (had) wipeLocalData();
  try {
    localStorage.setItem(LOCAL_OWNER_KEY, userId);
  } catch {
    // Without storage there is nothing to keep apart.
  }
  return had;
}

export function adoptOwner(userId: string): void {
  if (claimLocalOwner(userId)) resetSelectionAndCache();
}
